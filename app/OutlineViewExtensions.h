// Selection helpers of the application list (a QTreeWidget).
#pragma once
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;

// The items of the selected rows in ascending row order; empty without a selection.
std::vector<QTreeWidgetItem*> selectedItems(const QTreeWidget* view);
// Selects exactly the rows of the given items; items without a row are skipped.
void setSelectedItems(QTreeWidget* view, const std::vector<QTreeWidgetItem*>& items);
