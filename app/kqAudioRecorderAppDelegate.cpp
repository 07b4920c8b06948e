#include "kqAudioRecorderAppDelegate.h"

#include "MainControl.h"

#include <QApplication>

bool kqAudioRecorderAppDelegate::applicationShouldTerminate() {
  MainControl* control = MainControl::shareInstance();
  if (!control) return true;  // application recording never started: nothing to ask or save
  if (!control->windowShouldClose()) return false;
  control->windowWillClose();
  return true;
}

void kqAudioRecorderAppDelegate::terminate(int exitCode) {
  if (!applicationShouldTerminate()) return;
  applicationWillTerminate();
  // A nested request (the controller's teardown asks again) keeps the first code.
  if (!m_terminated) m_exitCode = exitCode;
  m_terminated = true;
  QCoreApplication::exit(m_exitCode);
}
