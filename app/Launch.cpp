#include "Launch.h"

#include "MainControl.h"
#include "TerminationSignals.h"
#include "kqAudioRecorderAppDelegate.h"

#include <QApplication>
#include <QMainWindow>

int launchEarmark(QApplication& app) {
  kqAudioRecorderAppDelegate delegate;
  // The window's close (and the delegate's quit) decide; Qt must not quit on its own.
  app.setQuitOnLastWindowClosed(false);
  MainControl control(&delegate);
  control.loadInterface();
  delegate.applicationDidFinishLaunching();
  if (delegate.terminated()) return delegate.exitCode();
  earmark::onTerminationSignal([&control](int) { control.quitWithoutAsking(); });
  control.mainWindow()->show();
  const int status = app.exec();
  earmark::onTerminationSignal(nullptr);
  return delegate.terminated() ? delegate.exitCode() : status;
}
