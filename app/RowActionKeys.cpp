/*
 * Gives a tree widget cell-by-cell keyboard control. An event filter on the list moves the current
 * cell along the row or presses it, and pressCell does the pressing for both keys and
 * accessibility actions. A second class draws the focus frame on cells that have no row or column
 * delegate of their own.
 */
#include "RowActionKeys.h"

#include "MyButtonCell.h"

#include <QKeyEvent>
#include <QTreeWidget>

RowActionKeys::RowActionKeys(QTreeWidget* list) : QObject(list), m_list(list) {
  list->setFocusPolicy(Qt::StrongFocus);
  // Only the fallback delegate: a delegate set for a row or column still wins, so button cells
  // keep theirs.
  list->setItemDelegate(new FocusFrameCell(list));
  list->installEventFilter(this);
}

bool RowActionKeys::pressCell(QTreeWidget* list, const QModelIndex& index) {
  if (!index.isValid()) return false;
  if (auto* button = qobject_cast<MyButtonCell*>(list->itemDelegateForIndex(index)))
    return button->press(index);
  // A cell with no check state gives an invalid variant and is refused. A partly checked box
  // becomes checked.
  const QVariant check = index.data(Qt::CheckStateRole);
  if (!check.isValid() || !(index.flags() & Qt::ItemIsEnabled)) return false;
  const bool on = check.value<Qt::CheckState>() == Qt::Checked;
  return list->model()->setData(index, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

bool RowActionKeys::eventFilter(QObject* watched, QEvent* event) {
  if (watched != m_list || event->type() != QEvent::KeyPress)
    return QObject::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  // Shortcuts with these modifiers go on to the list untouched.
  if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  const QModelIndex current = m_list->currentIndex();
  if (!current.isValid()) return false;
  switch (key->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right: {
      // Along the row, the selection staying with it.
      const int step = key->key() == Qt::Key_Left ? -1 : 1;
      for (int column = current.column() + step; column >= 0 && column < m_list->columnCount();
           column += step) {
        if (m_list->isColumnHidden(column)) continue;
        m_list->selectionModel()->setCurrentIndex(current.siblingAtColumn(column),
                                                  QItemSelectionModel::NoUpdate);
        m_list->scrollTo(m_list->currentIndex());
        break;
      }
      // Consumed even at the row's end, or the tree would use the arrow to collapse, expand or
      // scroll.
      return true;
    }
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // A key held down presses once; its repeats are swallowed.
      if (key->isAutoRepeat()) return true;
      // The row is chosen first, as a click chooses it.
      m_list->setCurrentIndex(current);
      // Read again, since choosing the row may have run handlers that changed the current cell.
      pressCell(m_list, m_list->currentIndex());
      return true;
    default:
      return false;
  }
}

void FocusFrameCell::paint(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const {
  QStyleOptionViewItem plain = option;
  // Keeps the style from drawing its own focus mark under the frame painted below.
  plain.state &= ~QStyle::State_HasFocus;
  QStyledItemDelegate::paint(painter, plain, index);
  MyButtonCell::paintFocus(painter, option);
}
