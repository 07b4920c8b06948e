// The name dialog of the profile editor's Save: proposes a name, ends with
// the stopped code on OK or when its window is closed, aborted on Cancel.
#pragma once

#include <QDialog>

#include <memory>
#include <string>

class ProfileController;
class QCloseEvent;
namespace Ui {
class newProfile;
}

class Name : public QDialog {
  Q_OBJECT

 public:
  // initWithProfileName:parent:
  Name(const std::wstring& name, ProfileController* parent);
  ~Name() override;

  void showName(const std::wstring& name);
  void ok();
  void cancel();
  void customName(std::wstring& out) const;
  bool IsSave() const { return bSave; }
  const Ui::newProfile& ui() const { return *m_ui; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;  // Escape: Cancel

 private:
  void awakeFromNib();

  std::unique_ptr<Ui::newProfile> m_ui;
  std::wstring name;
  bool bSave = false;
  ProfileController* parentControl;
};
