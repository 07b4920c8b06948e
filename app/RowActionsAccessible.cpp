/*
 * Serves marked tree widgets to assistive technology as a flat run of children: one header section
 * per column, then the cells of each top-level row. A factory makes the list interface when the
 * widget carries the mark. The list makes cell interfaces on demand, registers them with
 * QAccessible and remembers their ids by child number, checking on each lookup that the cell still
 * sits there. Cell actions choose the row at once and queue the press, which goes through the same
 * pressCell as the keyboard.
 */
#include "RowActionsAccessible.h"

#include "MyButtonCell.h"
#include "RowActionKeys.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHeaderView>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTreeWidget>
#include <QWindow>

#include <map>

namespace {

// Dynamic property that marks a list for the factory; a tree widget without it is declined.
constexpr char kRowActionsProperty[] = "earmarkRowActions";

// One header section or cell. It holds the list and the index weakly, because a client may keep
// the interface after the row or the whole list is gone; isValid then turns false.
class RowActionCell : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  enum class Kind { Header, Button, Check, Cell };

  // A header section (index invalid) or a cell.
  RowActionCell(QTreeWidget* list, int column, const QModelIndex& index)
      : m_list(list), m_column(column), m_row(index.isValid() ? index.row() : -1), m_index(index) {}

  // Still the cell it was made for (rows come and go under it).
  bool isCell(int row, int column) const {
    if (row < 0) return m_row < 0 && m_column == column;
    return m_index.isValid() && m_index.row() == row && m_index.column() == column;
  }
  QModelIndex index() const { return m_index; }
  int column() const { return m_column; }
  // Goes by the row given at construction, not by m_index: a cell whose row was removed has an
  // invalid index too and must not pass for a header.
  bool isHeader() const { return m_row < 0; }

  bool isValid() const override { return m_list && (isHeader() || m_index.isValid()); }
  // A cell is no QObject, so clients reach it through its parent's children or its registered id.
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return m_list ? m_list->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override {
    return QAccessible::queryAccessibleInterface(m_list.data());
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  void setText(QAccessible::Text, const QString&) override {}

  // Worked out at each call, since delegates and check data can change. The button test comes
  // first, as in pressCell, so the announced role matches what a press does when a cell has both.
  Kind kind() const {
    if (isHeader()) return Kind::Header;
    if (qobject_cast<MyButtonCell*>(m_list->itemDelegateForIndex(m_index))) return Kind::Button;
    if (m_index.data(Qt::CheckStateRole).isValid()) return Kind::Check;
    return Kind::Cell;
  }

  QString text(QAccessible::Text t) const override {
    if (!isValid()) return {};
    if (isHeader()) {
      if (t != QAccessible::Name) return {};
      return m_list->model()->headerData(m_column, Qt::Horizontal).toString();
    }
    if (t == QAccessible::Name) {
      const QString name = m_index.data(Qt::AccessibleTextRole).toString();
      return name.isEmpty() ? m_index.data(Qt::DisplayRole).toString() : name;
    }
    if (t == QAccessible::Description) {
      const QString description = m_index.data(Qt::AccessibleDescriptionRole).toString();
      return description.isEmpty() ? m_index.data(Qt::ToolTipRole).toString() : description;
    }
    return {};
  }

  QRect rect() const override {
    if (!isValid()) return {};
    if (isHeader()) {
      QHeaderView* header = m_list->header();
      // The section position already allows for horizontal scrolling.
      const QPoint at = header->mapToGlobal(QPoint(header->sectionViewportPosition(m_column), 0));
      return QRect(at, QSize(header->sectionSize(m_column), header->height()));
    }
    const QRect cell = m_list->visualRect(m_index);
    // visualRect is in viewport coordinates; mapping from the list itself would be off by the
    // header and the frame.
    return QRect(m_list->viewport()->mapToGlobal(cell.topLeft()), cell.size());
  }

  QAccessible::Role role() const override {
    switch (kind()) {
      case Kind::Header:
        return QAccessible::ColumnHeader;
      case Kind::Button:
        return QAccessible::Button;
      case Kind::Check:
        return QAccessible::CheckBox;
      case Kind::Cell:
        break;
    }
    return QAccessible::Cell;
  }

  QAccessible::State state() const override {
    QAccessible::State s;
    if (!isValid()) {
      s.invalid = true;
      return s;
    }
    if (isHeader()) return s;
    s.focusable = true;
    s.selectable = true;
    // The current cell counts as focused only while the list has the keyboard focus.
    s.focused = m_list->hasFocus() && m_list->currentIndex() == m_index;
    s.selected = m_list->selectionModel()->isSelected(m_index);
    s.disabled = !MyButtonCell::cellEnabled(m_index);
    if (kind() == Kind::Check) {
      s.checkable = true;
      s.checked = m_index.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
    }
    // Cells in hidden rows or columns have an empty rectangle.
    s.invisible = m_list->visualRect(m_index).isEmpty();
    return s;
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    // The cast matters: with two base classes the action part lies at another address than the
    // object, and the caller reads the void pointer as that part.
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                : nullptr;
  }

  QStringList actionNames() const override {
    if (!isValid()) return {};
    switch (kind()) {
      case Kind::Header:
        return {};
      case Kind::Button:
        return {pressAction(), setFocusAction()};
      case Kind::Check:
        return {toggleAction(), setFocusAction()};
      case Kind::Cell:
        break;
    }
    return {setFocusAction()};
  }

  void doAction(const QString& action) override {
    if (!isValid() || isHeader()) return;
    // The row is chosen first, as a click chooses it.
    m_list->setFocus(Qt::OtherFocusReason);
    m_list->setCurrentIndex(m_index);
    // Set focus is complete here, and so is a name not known. Press and toggle are treated alike,
    // as pressCell decides by the kind of cell.
    if (action != pressAction() && action != toggleAction()) return;
    // Later, as Qt's own buttons do: an action may open a modal window,
    // and the bus's caller waits for this call's answer.
    QPointer<QTreeWidget> list = m_list;
    // Follows the cell if rows move before the queued call runs, and turns invalid if its row is
    // removed.
    const QPersistentModelIndex index = m_index;
    QMetaObject::invokeMethod(
        list,
        [list, index] {
          if (list && index.isValid()) RowActionKeys::pressCell(list, index);
        },
        Qt::QueuedConnection);
  }

  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  QPointer<QTreeWidget> m_list;
  int m_column;
  // Only the sign is used (-1 for a header); the number itself goes stale when rows move.
  int m_row;
  QPersistentModelIndex m_index;
};

// The list's own interface. Child numbers follow (row + 1) * columns + column, with the header as
// row -1; child, indexOfChild, childAt and focusChild must all keep to this.
class RowActionsList : public QAccessibleWidget {
 public:
  explicit RowActionsList(QTreeWidget* list) : QAccessibleWidget(list, QAccessible::Tree) {}
  ~RowActionsList() override {
    // The cells belong to QAccessible's registry, not to this map, so they have to be deleted by
    // id.
    for (const auto& [child, id] : m_cells) QAccessible::deleteAccessibleInterface(id);
  }

  QTreeWidget* list() const { return static_cast<QTreeWidget*>(widget()); }

  int childCount() const override {
    const int columns = list()->columnCount();
    // Three columns and two top-level rows give 3 * 3 = 9 children. Hidden columns count too,
    // which keeps the numbering regular.
    return columns * (list()->topLevelItemCount() + 1);
  }

  QAccessibleInterface* child(int child) const override {
    const int columns = list()->columnCount();
    // Also keeps a list without columns from dividing by zero below.
    if (child < 0 || child >= childCount() || columns == 0) return nullptr;
    // With three columns, child 2 is row -1, column 2, a header section; child 7 is 7 / 3 - 1 =
    // row 1, column 1.
    const int row = child / columns - 1, column = child % columns;
    auto cached = m_cells.find(child);
    if (cached != m_cells.end()) {
      auto* cell = static_cast<RowActionCell*>(QAccessible::accessibleInterface(cached->second));
      // After a row is inserted above, the cached cell's index has moved on with its row, so this
      // number needs a new cell.
      if (cell && cell->isCell(row, column)) return cell;
      if (cell) QAccessible::deleteAccessibleInterface(cached->second);
      m_cells.erase(cached);
    }
    const QModelIndex index =
        row < 0 ? QModelIndex() : list()->model()->index(row, column, list()->rootIndex());
    auto* cell = new RowActionCell(list(), column, index);
    // Registering hands the cell to QAccessible; the map keeps just the id.
    m_cells[child] = QAccessible::registerAccessibleInterface(cell);
    return cell;
  }

  int indexOfChild(const QAccessibleInterface* child) const override {
    auto* cell = dynamic_cast<const RowActionCell*>(child);
    if (!cell || !cell->isValid()) return -1;
    // Takes the row the cell has now, so a moved cell reports its new number even while cached
    // under the old one.
    const int row = cell->isHeader() ? -1 : cell->index().row();
    return (row + 1) * list()->columnCount() + cell->column();
  }

  QAccessibleInterface* childAt(int x, int y) const override {
    // Screen coordinates are mapped to the viewport, which is what indexAt expects.
    const QPoint at = list()->viewport()->mapFromGlobal(QPoint(x, y));
    const QModelIndex index = list()->indexAt(at);
    if (!index.isValid()) return QAccessibleWidget::childAt(x, y);
    return child((index.row() + 1) * list()->columnCount() + index.column());
  }

  QAccessibleInterface* focusChild() const override {
    const QModelIndex current = list()->currentIndex();
    if (!list()->hasFocus() || !current.isValid()) return nullptr;
    return child((current.row() + 1) * list()->columnCount() + current.column());
  }

 private:
  // Child number -> the cell made for it; replaced when rows moved under it.
  mutable std::map<int, QAccessible::Id> m_cells;
};

QAccessibleInterface* rowActionsFactory(const QString&, QObject* object) {
  auto* list = qobject_cast<QTreeWidget*>(object);
  // The mark decides, not the class name; nullptr leaves the object to other factories.
  if (!list || !list->property(kRowActionsProperty).toBool()) return nullptr;
  return new RowActionsList(list);
}

}  // namespace

void useRowActionsAccessible(QTreeWidget* list) {
  // A static initialiser, so the factory is installed once however many lists ask for it.
  static const bool installed = [] {
    QAccessible::installFactory(rowActionsFactory);
    return true;
  }();
  (void)installed;
  // Must come before the query below, because the factory reads the mark when Qt asks for an
  // interface.
  list->setProperty(kRowActionsProperty, true);
  // One Qt made already is let go; the next query makes this one.
  QAccessibleInterface* made = QAccessible::queryAccessibleInterface(list);
  // If nothing was cached, the query has just made the right type and it stays.
  if (made && !dynamic_cast<RowActionsList*>(made))
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}
