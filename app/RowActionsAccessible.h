// A list of row actions for screen readers. Qt's own interface for a tree
// view gives each cell one action, "Toggle", which only selects it: the row's
// image buttons (MyButtonCell) and check boxes could not be pressed through
// the accessibility bus. Under this one a button cell is a push button with
// Press, a check box cell a check box with Toggle, any other cell a table
// cell; each has the cell's Qt::AccessibleTextRole (else its text) as its
// name and Qt::AccessibleDescriptionRole (else its tool tip) as its
// description. Children are numbered as Qt's item views number them in their
// focus and selection events: the header's sections, then the cells row by row.
#pragma once

class QTreeWidget;

// Makes the list's accessible interface this one (before or after Qt made
// its own for it); a list without this keeps Qt's.
void useRowActionsAccessible(QTreeWidget* list);
