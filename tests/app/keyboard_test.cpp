// The keyboard in the application list and the names of the window's image
// buttons, on Qt's offscreen platform (the accessibility bus itself is
// tested by accessibility_test.py).
#include "MyButtonCell.h"
#include "RowActionKeys.h"
#include "app_fixture.h"
#include "ui_MainWindow.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QMainWindow>
#include <QTreeWidget>

namespace shelltest {
namespace {

// A row of: name, a button cell, a disabled button cell, a check box.
struct RowList {
  RowList() {
    list.setColumnCount(4);
    buttons = new MyButtonCell(&list);
    list.setItemDelegateForColumn(1, buttons);
    list.setItemDelegateForColumn(2, buttons);
    for (int r = 0; r < 2; ++r) {
      auto* row = new QTreeWidgetItem(QStringList{QString("app %1").arg(r), "", "", ""});
      row->setData(2, MyButtonCell::kEnabledRole, false);
      row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
      row->setCheckState(3, Qt::Unchecked);
      list.addTopLevelItem(row);
    }
    list.setSelectionMode(QAbstractItemView::SingleSelection);
    QObject::connect(buttons, &MyButtonCell::clicked,
                     [this](const QModelIndex& index) { pressed.push_back(index); });
    list.show();
    list.setCurrentItem(list.topLevelItem(0), 0);
  }
  void key(int code) {
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
    QCoreApplication::sendEvent(&list, &press);
  }

  QTreeWidget list;
  MyButtonCell* buttons = nullptr;
  std::vector<QModelIndex> pressed;
};

TEST(RowActionKeys, ArrowsWalkTheRowAndSpaceOrEnterPressTheCell) {
  application();
  RowList rows;
  new RowActionKeys(&rows.list);
  rows.key(Qt::Key_Left);  // at the first cell: stays
  EXPECT_EQ(rows.list.currentIndex().column(), 0);
  rows.key(Qt::Key_Right);
  EXPECT_EQ(rows.list.currentIndex().column(), 1);
  EXPECT_TRUE(rows.list.topLevelItem(0)->isSelected()) << "the row stays selected";
  struct Press {
    int key;
    int column;
    size_t clicks;  // after the press
    Qt::CheckState check;
  };
  const Press presses[] = {
      {Qt::Key_Space, 1, 1, Qt::Unchecked},
      {Qt::Key_Return, 1, 2, Qt::Unchecked},
      {Qt::Key_Enter, 1, 3, Qt::Unchecked},
      {Qt::Key_Space, 2, 3, Qt::Unchecked},  // disabled: nothing
      {Qt::Key_Space, 3, 3, Qt::Checked},    // the check box toggles
      {Qt::Key_Return, 3, 3, Qt::Unchecked},
  };
  for (const Press& p : presses) {
    while (rows.list.currentIndex().column() < p.column) rows.key(Qt::Key_Right);
    rows.key(p.key);
    EXPECT_EQ(rows.pressed.size(), p.clicks) << "key " << p.key << " at column " << p.column;
    EXPECT_EQ(rows.list.topLevelItem(0)->checkState(3), p.check) << "at column " << p.column;
  }
  ASSERT_FALSE(rows.pressed.empty());
  EXPECT_EQ(rows.pressed.back().row(), 0);
  EXPECT_EQ(rows.pressed.back().column(), 1);
  rows.key(Qt::Key_Right);  // at the last cell: stays
  EXPECT_EQ(rows.list.currentIndex().column(), 3);
  rows.key(Qt::Key_Down);  // the next row, in the same column
  EXPECT_EQ(rows.list.currentIndex().row(), 1);
  EXPECT_EQ(rows.list.currentIndex().column(), 3);
}

TEST(AccessibleNames, EveryImageButtonOfTheWindowHasANameAndADescription) {
  application();
  QMainWindow window;
  Ui::MainWindow ui;
  ui.setupUi(&window);
  int imageButtons = 0;
  for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
    if (!button->text().isEmpty() || button->icon().isNull()) continue;
    ++imageButtons;
    EXPECT_FALSE(button->accessibleName().isEmpty()) << button->objectName().toStdString();
    EXPECT_FALSE(button->accessibleDescription().isEmpty()) << button->objectName().toStdString();
  }
  EXPECT_GE(imageButtons, 8);
  EXPECT_FALSE(ui.m_outlineView->accessibleName().isEmpty());
}

}  // namespace
}  // namespace shelltest
