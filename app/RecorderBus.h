// Control from the desktop: the session-bus service org.example.Earmark with
// object /org/example/Earmark and interface org.example.Earmark.Recorder.
// Record(), Pause() and Stop() queue record, pause or stop of device recording
// on the main thread when the state allows it and answer at once with the
// state at that moment ("Ready", "Recording", "Paused"). Record asks nothing
// (an output file that exists gets the next free numbered name) but may alert
// a failure, which must never run inside a bus call. The
// read-only property State follows the recording state; its
// PropertiesChanged signal is sent by this code (Qt's adaptors send none).
// Open(s path) opens an audio file, given by its absolute path, in the Editor
// tab and answers once it is open; a path the Editor cannot open gets the
// error org.example.Earmark.Error.CannotOpen with the reason, never an alert.
// ShowWindow(s desktop) shows the window hidden in the tray and answers true;
// false, doing nothing, while the window is not hidden or when the caller is
// another user or on another desktop (desktop: the caller's sessionDesktop()).
#pragma once

#include "DesktopId.h"

#include <QDBusAbstractAdaptor>
#include <QDBusContext>
#include <QObject>
#include <QString>

#include <functional>
#include <string>

class DeviceController;

namespace desktopbus {

inline constexpr const char* kService = earmark::kDesktopId;
inline constexpr const char* kPath = "/org/example/Earmark";
inline constexpr const char* kInterface = "org.example.Earmark.Recorder";
inline constexpr const char* kCannotOpen = "org.example.Earmark.Error.CannotOpen";

// "Ready", "Recording", "Paused" for states 0, 1, 2.
QString stateName(int state);

// The display this process is on ("wayland:wayland-0", "x11::1"); empty when none.
QString sessionDesktop();

}  // namespace desktopbus

// The exported object; lives on the main thread beside the Device tab's controller.
// A QDBusContext (Qt sets the call's context on the exported object, not on
// its adaptor): Open answers a refusal with an error.
class RecorderBusService : public QObject, protected QDBusContext {
  Q_OBJECT

 public:
  explicit RecorderBusService(DeviceController* control);
  // Exports the object and asks for the name on the session bus, never
  // replacing its owner nor letting anyone replace this copy: while another
  // program holds it, this copy waits in the name's queue. False when there is
  // no session bus or the name cannot be had.
  bool registerOnSessionBus();

  QString state() const;
  QString Record();
  QString Pause();
  QString Stop();

  // Opens an absolute path in the Editor tab: "" when opened, else why not.
  using FileOpener = std::function<std::string(const std::string& absolutePath)>;
  void setFileOpener(FileOpener opener) { m_openFile = std::move(opener); }
  void Open(const QString& absolutePath);

  // Shows the window when it is hidden: true when it was.
  using WindowShower = std::function<bool()>;
  void setWindowShower(WindowShower shower) { m_showWindow = std::move(shower); }
  bool ShowWindow(const QString& desktop);

 private:
  // The caller of the bus call in progress runs as this process's user.
  bool callerIsThisUser() const;
  // Sends PropertiesChanged when the state differs from the one last sent.
  void publishState();

  DeviceController* m_control;
  int m_published;
  FileOpener m_openFile;
  WindowShower m_showWindow;
};

class RecorderBusAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.example.Earmark.Recorder")
  Q_PROPERTY(QString State READ state)

 public:
  explicit RecorderBusAdaptor(RecorderBusService* service);
  QString state() const { return m_service->state(); }

 public slots:
  QString Record() { return m_service->Record(); }
  QString Pause() { return m_service->Pause(); }
  QString Stop() { return m_service->Stop(); }
  void Open(const QString& path) { m_service->Open(path); }
  bool ShowWindow(const QString& desktop) { return m_service->ShowWindow(desktop); }

 private:
  RecorderBusService* m_service;
};
