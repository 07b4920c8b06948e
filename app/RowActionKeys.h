// The keyboard in a list whose cells are row actions (image buttons drawn by
// MyButtonCell, check boxes): Up and Down choose the row, Left and Right the
// cell, Space, Return and Enter press it. The focused cell is framed.
#pragma once

#include <QObject>
#include <QStyledItemDelegate>

class QTreeWidget;

class RowActionKeys : public QObject {
  Q_OBJECT
 public:
  // Filters the list's keys and frames its cells without a delegate of their own.
  explicit RowActionKeys(QTreeWidget* list);

  // Presses a cell as a click would: a button cell's action, a check box's
  // toggle. False for a cell that is neither or is disabled.
  static bool pressCell(QTreeWidget* list, const QModelIndex& index);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QTreeWidget* m_list;
};

// The plain cell with the keyboard focus frame of button cells.
class FocusFrameCell : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
};
