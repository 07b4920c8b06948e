/*
 * Offers the item's string list in a combo box, preselects the entry equal to the edit text and
 * writes the chosen text, not its index, back to the model.
 */
#include "MyComboBoxCell.h"

#include <QComboBox>

QWidget* MyComboBoxCell::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                      const QModelIndex& index) const {
  auto* box = new QComboBox(parent);
  box->addItems(index.data(Qt::UserRole).toStringList());
  return box;
}

void MyComboBoxCell::setEditorData(QWidget* editor, const QModelIndex& index) const {
  auto* box = static_cast<QComboBox*>(editor);
  const int found = box->findText(index.data(Qt::EditRole).toString());
  // findText gives -1 for a text outside the choices; the box's selection is then left alone.
  if (found >= 0) box->setCurrentIndex(found);
}

void MyComboBoxCell::setModelData(QWidget* editor, QAbstractItemModel* model,
                                  const QModelIndex& index) const {
  model->setData(index, static_cast<QComboBox*>(editor)->currentText(), Qt::EditRole);
}
