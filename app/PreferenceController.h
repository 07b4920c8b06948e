// The output format window of one application: a format box, a profile box,
// the chosen profile's information and the way into the profile editor.
// Shows the state of its OutputFormatModel. Modal: OK ends the session with
// code 1, Cancel with 0 and the close button with the stopped code.
#pragma once

#include "OutputFormatModel.h"

#include <QDialog>

#include <memory>
#include <string>

class ProfileController;
class QCloseEvent;
namespace Ui {
class Preferences;
}

class PreferenceController : public QDialog {
  Q_OBJECT

 public:
  // Runs the output format window modally for one application item.
  // `profiles` is borrowed (null: the window loads its own table). On OK
  // returns true and writes the chosen format name and profile GUID into
  // `format` and `guid`; Cancel or the close button return false and leave
  // both as they were. The profile editor inside may add or remove user
  // profiles of the shared sets, whatever the window returns.
  static bool chooseFormat(const zq_formattable* profiles, std::wstring& format, std::wstring& guid,
                           QWidget* parent = nullptr);

  // initWithParams:Format:GUID:
  PreferenceController(const zq_formattable* profiles, const std::wstring& format,
                       const std::wstring& guid, QWidget* parent = nullptr);
  ~PreferenceController() override;

  void Ok();
  void Cancel();
  void advancePanel();

  const std::wstring& format() const { return m_model.format(); }
  const std::wstring& guid() const { return m_model.guid(); }
  const OutputFormatModel& model() const { return m_model; }
  const Ui::Preferences& ui() const { return *m_ui; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;  // Escape: Cancel

 private:
  void awakeFromNib();
  void comboBoxWillPopUp(OutputFormatModel::Box box);
  void comboBoxSelectionDidChange(OutputFormatModel::Box box, int index);
  void showState();

  std::unique_ptr<Ui::Preferences> m_ui;
  OutputFormatModel m_model;
  std::unique_ptr<ProfileController> profileController;
};
