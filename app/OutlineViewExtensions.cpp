/*
 * Reads and replaces a tree widget's selection as a list of item pointers.
 */
#include "OutlineViewExtensions.h"

#include <QSignalBlocker>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

std::vector<QTreeWidgetItem*> selectedItems(const QTreeWidget* view) {
  std::vector<QTreeWidgetItem*> out;
  // The iterator walks the rows top to bottom, children after their parent.
  for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(view),
                                  QTreeWidgetItemIterator::Selected);
       *it; ++it)
    out.push_back(*it);
  return out;
}

void setSelectedItems(QTreeWidget* view, const std::vector<QTreeWidgetItem*>& items) {
  // Without this the given items could join the rows selected before. An empty list just clears
  // the selection.
  view->clearSelection();
  for (QTreeWidgetItem* item : items)
    if (item && item->treeWidget() == view) item->setSelected(true);
}
