// The application delegate: Qt has no "should terminate" hook, so every quit
// (the Quit action, the controller's own request, a failed start) goes
// through terminate(), which asks the controller as the platform's
// applicationShouldTerminate: would.
#pragma once

#include <QMainWindow>
#include <QObject>
#include <QPointer>

class kqAudioRecorderAppDelegate : public QObject {
  Q_OBJECT

 public:
  QMainWindow* window() const { return m_window; }
  void setWindow(QMainWindow* window) { m_window = window; }

  // Closing the main window ends the application.
  bool applicationShouldTerminateAfterLastWindowClosed() const { return true; }
  // Asks the controller windowShouldClose; on yes calls windowWillClose and
  // answers yes (the termination proceeds at once).
  bool applicationShouldTerminate();
  void applicationDidFinishLaunching() {}
  void applicationWillTerminate() {}

  // A quit: proceeds when applicationShouldTerminate answers yes. Before the
  // event loop runs, the end is recorded for the entry point to return.
  void terminate(int exitCode = 0);
  bool terminated() const { return m_terminated; }
  int exitCode() const { return m_exitCode; }

 private:
  QPointer<QMainWindow> m_window;
  bool m_terminated = false;
  int m_exitCode = 0;
};
