// A cell edited with a combo box of the choices in the item's Qt::UserRole
// (a string list); its title is centred vertically as MyTextFieldCell's.
#pragma once
#include "MyTextFieldCell.h"

class MyComboBoxCell : public MyTextFieldCell {
  Q_OBJECT
 public:
  using MyTextFieldCell::MyTextFieldCell;

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override;
};
