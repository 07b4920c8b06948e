// Enabling a control only when its state differs: a tick that finds nothing
// changed neither repaints nor signals.
#pragma once

#include <QWidget>

inline void setCtlEnable(QWidget* control, bool enable) {
  if (control && control->isEnabled() != enable) control->setEnabled(enable);
}
