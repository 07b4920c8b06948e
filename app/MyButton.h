// A push button whose whole area shows the pointing-hand cursor.
#pragma once
#include <QPushButton>

class MyButton : public QPushButton {
  Q_OBJECT
 public:
  explicit MyButton(QWidget* parent = nullptr);
};
