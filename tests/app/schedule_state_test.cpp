// The schedule as the Device tab shows it, and the schedule window's date
// fields, as tests of the controllers. The recorder is a stand-in that writes
// nothing (the window test records for real); the schedule clock is the test's.
#include "app_fixture.h"

#include "DeviceController.h"
#include "ScheduleController.h"
#include "test_env.h"
#include "timing.h"
#include "ui_MainWindow.h"
#include "ui_Timing.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace shelltest {
namespace {

void type(QWidget* widget, const QString& text) {
  for (QChar c : text) {
    const int code = c.isDigit() ? Qt::Key_0 + c.digitValue() : 0;
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, QString(c));
    QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
  }
}

void key(QWidget* widget, Qt::Key k) {
  QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
  QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  QApplication::sendEvent(widget, &release);
}

TEST_F(ShellTest, TypedDigitsInTheDateFieldsSetThemAsTheArrowKeysDo) {
  application();
  ScheduleList list;
  const MySchedule tmpl(scheduleNow(), earmark::test::caseDir(), "take.m4a", 0, "", 0xFFFFFFFF,
                        1.0f, AudioStreamBasicDescription{});
  timing panel(&list, tmpl, earmark::test::caseDir() + "/schedule.arch");
  QDateTimeEdit* start = panel.ui().m_startDate;
  panel.window()->show();
  start->setFocus();
  start->setDateTime(QDateTime(QDate(2027, 3, 4), QTime(10, 20, 30)));
  start->setCurrentSection(QDateTimeEdit::HourSection);
  type(start, "17");
  EXPECT_EQ(start->dateTime().time().hour(), 17) << start->text().toStdString();
  start->setCurrentSection(QDateTimeEdit::MinuteSection);
  type(start, "05");
  EXPECT_EQ(start->dateTime().time().minute(), 5) << start->text().toStdString();
  start->setCurrentSection(QDateTimeEdit::DaySection);
  type(start, "9");
  EXPECT_EQ(start->dateTime().date().day(), 9) << start->text().toStdString();
  EXPECT_EQ(start->currentSection(), QDateTimeEdit::YearSection)
      << "a day no digit can follow moves on";
  type(start, "2028");
  EXPECT_EQ(start->dateTime().date().year(), 2028) << start->text().toStdString();
  start->setCurrentSection(QDateTimeEdit::HourSection);
  key(start, Qt::Key_Up);
  type(start, "8");
  EXPECT_EQ(start->dateTime().time().hour(), 8) << "a digit after an arrow key starts anew";
  EXPECT_EQ(start->dateTime(), QDateTime(QDate(2028, 3, 9), QTime(8, 5, 30)));
}

}  // namespace
}  // namespace shelltest
