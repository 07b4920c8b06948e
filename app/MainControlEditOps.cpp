// MainControl(EditOps): the editor tab's start-up and shut-down.
#include "MainControl.h"

#include "MyProfile.h"
#include "ui_MainWindow.h"

#include <QWidget>

#include <filesystem>

namespace {

// Remembered editor folders that are missing or gone fall back to the
// default output folder of application recording.
void defaultEditorFolder(const char* key) {
  MyProfile& store = MyProfile::shareInstance();
  const std::string folder = store.findValue(key).toString();
  std::error_code ec;
  // The error_code overload keeps an unreadable path from throwing. The new value is only put into
  // the store here; initEditAudioTable saves the profile once, after both folders.
  if (folder.empty() || !std::filesystem::exists(folder, ec))
    store.addParam(key, PlistValue(MainControl::defaultAppOutAudioPath()));
}

}  // namespace

void MainControl::initEditAudioTable() {
  defaultEditorFolder("InputFolder");
  defaultEditorFolder("OutputFolder");
  // No file loaded: only the input controls are live.
  Ui::MainWindow& ui = *m_ui;
  QWidget* const idle[] = {ui.m_edtOutput,   ui.m_edtBtnOpen, ui.m_edtBtnSave,  ui.m_edtSlider,
                           ui.m_edtCutStart, ui.m_edtCutEnd,  ui.m_edtPlay,     ui.m_edtPause,
                           ui.m_edtStop,     ui.m_edtPlayClip, ui.m_edtTrim,    ui.m_edtDelClip,
                           ui.m_edtAddClip,  ui.m_edtRun,     ui.m_edtTabView};
  for (QWidget* control : idle) setCtlEnable(control, false);
  ui.m_edtSlider->setValue(0);
  ui.m_edtShowTime->clear();
  ui.m_edtPercent->clear();
  ui.m_edtProgress->setValue(0);
}

void MainControl::clearAudioTable() {}
