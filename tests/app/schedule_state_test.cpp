// The schedule as the Device tab shows it, and the schedule window's date
// fields, as tests of the controllers. The recorder is a stand-in that writes
// nothing (the window test records for real); the schedule clock is the test's.
#include "app_fixture.h"

#include "DeviceController.h"
#include "ScheduleController.h"
#include "ScheduleState.h"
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
#include <QTimer>

namespace shelltest {
namespace {

// Sends a press and a release per character straight to the widget. sendEvent returns after the
// widget has handled the event, so a test can check the field on the next line. A digit gets its
// own key code ('7' gives Key_0 + 7); other characters get code 0 and only their text.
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

// Reports success from every call and touches no file, so the test sees only what the controllers
// make of a recorder that runs.
class StandInRecorder : public ScheduleRecorder {
 public:
  int configure(uint32_t, const std::string&, uint32_t, float, const std::string&,
                const std::string&, const AudioStreamBasicDescription&, std::string*) override {
    return 0;
  }
  int start(std::string*) override { return 0; }
  void stop() override {}
};

// Walks one schedule, from t0 + 60 to t0 + 120, through armed, recording and finished. Each step
// sets the clock first and then makes a tick by hand.
TEST_F(ShellTest, TheTabShowsAScheduleArmedAndRecording) {
  auto control = start();
  const Ui::MainWindow& ui = control->ui();
  ScheduleController& schedules = control->schedule();
  const double t0 = scheduleNow();
  double clock = t0;
  // Captured by reference: assigning to clock below moves the controller's time, and clock must
  // outlive the calls that read it.
  schedules.setScheduleClock([&] { return clock; });
  schedules.setScheduleRecorderFactory([] { return std::make_unique<StandInRecorder>(); });
  auto planned = std::make_unique<MySchedule>(t0, earmark::test::caseDir(), "planned.m4a", 0, "",
                                              0xFFFFFFFF, 1.0f, AudioStreamBasicDescription{});
  planned->setStartDate(t0 + 60);
  planned->setEndDate(t0 + 120);
  schedules.schedules().push_back(std::move(planned));
  // The schedule went into the list directly, not through the window, so the change is announced
  // by hand.
  schedules.schedulesChanged();
  EXPECT_TRUE(control->device().stateTimerRunning()) << "a schedule asks for ticks";

  control->device().updateAudioState();  // a tick: the monitor first, then the buttons
  EXPECT_EQ(ui.m_stcSchedule->text().toStdString(),
            "Scheduled " + scheduleTimeText(t0 + 60, t0) + "–" + scheduleTimeText(t0 + 120, t0));
  EXPECT_EQ(ui.m_stcStatus->text(), "Ready");
  EXPECT_TRUE(ui.m_btnRecord->isEnabled());

  // One second after the start, so that the tick that sees the start (61) differs from the planned
  // start (60).
  clock = t0 + 61;
  control->device().updateAudioState();
  ASSERT_NE(schedules.schedules()[0]->recorder(), nullptr);
  EXPECT_EQ(ui.m_stcSchedule->text().toStdString(),
            "Recording until " + scheduleTimeText(t0 + 120, t0));
  EXPECT_EQ(ui.m_stcStatus->text(), "Recording");
  EXPECT_FALSE(ui.m_btnRecord->isEnabled());
  // The duration counts from the tick at 61: 71 - 61 gives 10 seconds, where the planned start
  // would give 11.
  clock = t0 + 71;
  control->device().updateAudioState();
  EXPECT_EQ(ui.m_stcDuration->text(), "00:00:10") << "from the tick that saw it start";
  EXPECT_FALSE(ui.m_btnRecord->isEnabled()) << "the tick keeps it";

  // The schedule window shows the same while it is open.
  ui.m_stcOutFile->setText(QString::fromStdString(earmark::test::caseDir() + "/planned.m4a"));
  std::string inWindow;
  QTimer inside;  // local: it cannot fire after the test
  inside.setSingleShot(true);
  QObject::connect(&inside, &QTimer::timeout, [&] {
    if (timing* panel = schedules.timePanel()) {
      // The clock still stands at t0 + 71, so this tick finds the schedule recording while the
      // window is open.
      control->device().updateAudioState();
      inWindow = panel->ui().m_stcState->text().toStdString();
      panel->ui().m_btnOK->click();
    }
  });
  // Armed before time(), which does not return until the window is closed: the callback reads the
  // label and then clicks OK to let it go on.
  inside.start(100);
  schedules.time();
  EXPECT_TRUE(alerts->shown().empty());
  EXPECT_EQ(inWindow, "Recording until " + scheduleTimeText(t0 + 120, t0));

  clock = t0 + 121;
  control->device().updateAudioState();
  // The finished schedule stays in the list at index 0; only its recorder is gone.
  EXPECT_EQ(schedules.schedules()[0]->recorder(), nullptr);
  EXPECT_EQ(ui.m_stcSchedule->text(), "");
  EXPECT_EQ(ui.m_stcStatus->text(), "Ready");
  EXPECT_TRUE(ui.m_btnRecord->isEnabled());
  EXPECT_FALSE(control->device().stateTimerRunning()) << "nothing left that needs ticks";
}

TEST_F(ShellTest, TypedDigitsInTheDateFieldsSetThemAsTheArrowKeysDo) {
  // No MainControl is made here, and Qt needs a QApplication before the first widget is built.
  application();
  // Declared before the panel, which gets its address, so that it is destroyed after it.
  ScheduleList list;
  const MySchedule tmpl(scheduleNow(), earmark::test::caseDir(), "take.m4a", 0, "", 0xFFFFFFFF,
                        1.0f, AudioStreamBasicDescription{});
  timing panel(&list, tmpl, earmark::test::caseDir() + "/schedule.arch");
  QDateTimeEdit* start = panel.ui().m_startDate;
  panel.window()->show();
  start->setFocus();
  // A fixed start whose month and seconds are never typed: the last check finds March and 30 still
  // in place, so typing in one section leaves the others alone.
  start->setDateTime(QDateTime(QDate(2027, 3, 4), QTime(10, 20, 30)));
  start->setCurrentSection(QDateTimeEdit::HourSection);
  type(start, "17");
  EXPECT_EQ(start->dateTime().time().hour(), 17) << start->text().toStdString();
  start->setCurrentSection(QDateTimeEdit::MinuteSection);
  type(start, "05");
  EXPECT_EQ(start->dateTime().time().minute(), 5) << start->text().toStdString();
  start->setCurrentSection(QDateTimeEdit::DaySection);
  // No day has two digits beginning with 9, so the section is complete after one key. The year is
  // typed next without choosing its section.
  type(start, "9");
  EXPECT_EQ(start->dateTime().date().day(), 9) << start->text().toStdString();
  EXPECT_EQ(start->currentSection(), QDateTimeEdit::YearSection)
      << "a day no digit can follow moves on";
  type(start, "2028");
  EXPECT_EQ(start->dateTime().date().year(), 2028) << start->text().toStdString();
  start->setCurrentSection(QDateTimeEdit::HourSection);
  // The arrow takes the hour from 17 to 18; the 8 must then replace that value, not be added to
  // its digits.
  key(start, Qt::Key_Up);
  type(start, "8");
  EXPECT_EQ(start->dateTime().time().hour(), 8) << "a digit after an arrow key starts anew";
  EXPECT_EQ(start->dateTime(), QDateTime(QDate(2028, 3, 9), QTime(8, 5, 30)));
}

}  // namespace
}  // namespace shelltest
