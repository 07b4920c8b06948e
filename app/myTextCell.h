// A text cell with its title centred vertically, as MyTextFieldCell.
#pragma once
#include "MyTextFieldCell.h"

class myTextCell : public MyTextFieldCell {
  Q_OBJECT
 public:
  using MyTextFieldCell::MyTextFieldCell;
};
