#include "Launch.h"

#include "MainControl.h"
#include "RecorderBus.h"
#include "TerminationSignals.h"
#include "kqAudioRecorderAppDelegate.h"

#include <QApplication>
#include <QMainWindow>

#include <cstdio>

int launchEarmark(QApplication& app, const std::string& openFile) {
  kqAudioRecorderAppDelegate delegate;
  // The window's close (and the delegate's quit) decide; Qt must not quit on its own.
  app.setQuitOnLastWindowClosed(false);
  MainControl control(&delegate);
  control.loadInterface();
  delegate.applicationDidFinishLaunching();
  if (delegate.terminated()) return delegate.exitCode();
  earmark::onTerminationSignal([&control](int) { control.quitWithoutAsking(); });
  // After the single-instance check: a copy started by "Quit and Relaunch" gets
  // the name once the old copy has ended.
  auto* bus = new RecorderBusService(&control.device());
  bus->setFileOpener([&control](const std::string& path) { return control.openInEditor(path); });
  bus->setWindowShower([&control] { return control.showHiddenWindow(); });
  if (!bus->registerOnSessionBus())
    std::fprintf(stderr, "earmark: the session bus is not available; desktop control is off\n");
  control.mainWindow()->show();
  if (!openFile.empty()) {
    const std::string refused = control.openInEditor(openFile);
    if (!refused.empty()) std::fprintf(stderr, "earmark: %s\n", refused.c_str());
  }
  const int status = app.exec();
  earmark::onTerminationSignal(nullptr);
  return delegate.terminated() ? delegate.exitCode() : status;
}
