// A combo box that tells its owner before it opens its list, so the owner
// can select the current value first (comboBoxWillPopUp:).
#pragma once

#include <QComboBox>

#include <functional>

class ComboBoxWithPopUpHook : public QComboBox {
  Q_OBJECT

 public:
  using QComboBox::QComboBox;
  void setWillPopUp(std::function<void()> hook) { m_willPopUp = std::move(hook); }

  void showPopup() override {
    if (m_willPopUp) m_willPopUp();
    QComboBox::showPopup();
  }

 private:
  std::function<void()> m_willPopUp;
};
