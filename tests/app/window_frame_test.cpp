// The main window's minimum size and its frame remembered between runs.
#include "app_fixture.h"

#include "PropertyList.h"
#include "Tool.h"
#include "ui_MainWindow.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QLayout>
#include <QMainWindow>
#include <QScreen>
#include <QTabWidget>

namespace shelltest {
namespace {

// Controls of the current tab and the bottom row that are smaller than their
// minimum size hint or reach outside the window.
QStringList clippedControls(QMainWindow* window) {
  // Returns one text per clipped control instead of a bool, so a failing comparison with an empty
  // list prints names and sizes. Everything is measured as currently laid out, so callers run
  // settle() first.
  QStringList clipped;
  const QRect inside = window->rect();
  for (QWidget* w : window->findChildren<QWidget*>()) {
    // isVisibleTo() asks whether the control would show if the window did, which leaves out the
    // pages of tabs that are not current. Names starting with "qt_" belong to Qt's own helper
    // widgets, and an unnamed widget could not be identified in the result.
    if (!w->isVisibleTo(window) || w->objectName().startsWith("qt_") || w->objectName().isEmpty())
      continue;
    const QSize hint = w->minimumSizeHint();
    // The position is mapped through all parents into window coordinates, because window->rect()
    // starts at (0, 0) while a control's own position is relative to its parent.
    const QRect placed(w->mapTo(window, QPoint(0, 0)), w->size());
    // A widget without a minimum returns an invalid hint, and then only its position counts.
    if ((hint.isValid() && (w->width() < hint.width() || w->height() < hint.height())) ||
        !inside.contains(placed))
      clipped << QString("%1 %2x%3 (needs %4x%5)")
                     .arg(w->objectName())
                     .arg(w->width())
                     .arg(w->height())
                     .arg(hint.width())
                     .arg(hint.height());
  }
  return clipped;
}

void settle(QWidget* window) {
  // Activating the layouts applies pending size changes at once, and the event loop then delivers
  // the resulting resize events. Sizes read without this could still be those of the previous tab
  // or window size.
  for (QLayout* layout : window->findChildren<QLayout*>()) layout->activate();
  QCoreApplication::processEvents();
}

TEST_F(ShellTest, NoControlIsClippedAtTheMinimumSize) {
  auto control = start();
  QMainWindow* window = control->mainWindow();
  const QSize minimum = window->minimumSize();
  // The lower bounds keep the test meaningful: with no minimum set, the comparison after the
  // resize would say nothing about a usable window.
  EXPECT_GT(minimum.width(), 300);
  EXPECT_GT(minimum.height(), 200);
  window->show();
  // Qt raises a requested size to the minimum, so asking for 1x1 lands exactly on it.
  window->resize(1, 1);
  settle(window);
  EXPECT_EQ(window->size(), minimum) << "the window does not shrink below its minimum";
  QTabWidget* tabs = control->ui().m_tabView;
  for (int i = 0; i < tabs->count(); ++i) {
    // A page takes part in the check only while it is current, so every tab is selected and laid
    // out before it is measured.
    tabs->setCurrentIndex(i);
    settle(window);
    EXPECT_EQ(clippedControls(window), QStringList()) << "tab " << tabs->tabText(i).toStdString();
  }
  window->hide();
}

TEST_F(ShellTest, WindowReopensWithTheFrameItWasClosedWith) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  QPoint where;
  QSize size;
  {
    auto control = start();
    QMainWindow* window = control->mainWindow();
    // First run: centred on the screen.
    EXPECT_LE(std::abs(window->frameGeometry().center().x() - screen.center().x()), 1);
    where = screen.topLeft() + QPoint(37, 41);
    // The offsets differ from the centred first-run position, and the size lies above the minimum,
    // so a restored frame can be mistaken neither for the default one nor for a clamped one.
    size = window->minimumSize() + QSize(53, 29);
    window->move(where);
    window->resize(size);
    control->windowWillClose();
  }
  {
    // The first control was destroyed with its scope, so the frame seen here has to come from what
    // was stored.
    auto control = start();
    EXPECT_EQ(control->mainWindow()->size(), size);
    EXPECT_EQ(control->mainWindow()->pos(), where);
    control->windowWillClose();
  }
}

TEST_F(ShellTest, StoredFrameIsKeptOnScreenAndAboveTheMinimum) {
  struct Case {
    const char* what;
    double x, y, width, height;
    bool centred;
  };
  // The first two frames are unreachable for the user and must give way to a centred window. The
  // third has a usable position and only a size that is too small, so 50x40 grows to the minimum
  // while (10, 10) stays.
  const Case cases[] = {
      {"off every screen", 20000, 20000, 1000, 700, true},
      {"above the screen's top", 100, -500, 1000, 700, true},
      {"smaller than the minimum", 10, 10, 50, 40, false},
  };
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The frame is written before start(), since the window takes its geometry while it is being
    // set up.
    Tool::writeProfile("MainWindowFrame",
                       PlistValue(PlistValue::Dict{{"x", PlistValue(c.x)},
                                                   {"y", PlistValue(c.y)},
                                                   {"width", PlistValue(c.width)},
                                                   {"height", PlistValue(c.height)}}));
    auto control = start();
    QMainWindow* window = control->mainWindow();
    EXPECT_GE(window->width(), window->minimumWidth());
    EXPECT_GE(window->height(), window->minimumHeight());
    // One pixel of difference is allowed because the centre of an even width or height is rounded
    // to an integer.
    if (c.centred)
      EXPECT_LE(std::abs(window->frameGeometry().center().x() - screen.center().x()), 1);
    else
      EXPECT_EQ(window->pos(), QPoint(10, 10));
  }
}

}  // namespace
}  // namespace shelltest
