// The profile editor window over one profile set: shows the state of its
// ProfileEditorModel and forwards the user's choices, edits and buttons.
// Modal; on OK the opener's GUID string receives the chosen profile's GUID.
#pragma once

#include "ProfileEditorModel.h"

#include <QDialog>

#include <memory>
#include <string>

class Name;
class QCloseEvent;
class QComboBox;
namespace Ui {
class Profile;
}

class ProfileController : public QDialog {
  Q_OBJECT

 public:
  // initWithProfiles:profile: -- `set` and `guid` are borrowed.
  ProfileController(zq_mediaprofileset* set, std::wstring* guid, QWidget* parent = nullptr);
  ~ProfileController() override;

  void ok();
  void cancel();
  void save();
  void remove();

  const ProfileEditorModel& model() const { return m_model; }
  const Ui::Profile& ui() const { return *m_ui; }
  QComboBox* comboBox(ProfileEditorModel::Box box) const { return m_boxes[box]; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;  // Escape: Cancel

 private:
  void awakeFromNib();
  void connectControls();
  void comboBoxSelectionDidChange(ProfileEditorModel::Box box, int index);
  void controlTextDidChange(ProfileEditorModel::TextControl control, const QString& text);
  void cusWidthChange(int value);
  void cusHeightChange(int value);
  // Shows the model's state in every control.
  void showState();

  std::unique_ptr<Ui::Profile> m_ui;
  ProfileEditorModel m_model;
  QComboBox* m_boxes[ProfileEditorModel::BoxCount] = {};
  Name* namePanel = nullptr;  // while the name dialog runs
};
