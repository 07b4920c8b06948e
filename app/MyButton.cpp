/*
 * The cursor is set once, at construction, for the whole widget.
 */
#include "MyButton.h"

MyButton::MyButton(QWidget* parent) : QPushButton(parent) { setCursor(Qt::PointingHandCursor); }
