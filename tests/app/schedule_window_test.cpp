// The schedule window with the real recorder: a schedule set through the
// window's pickers and buttons records a tone-fed input that keeps time (a
// remap source on a null sink's monitor, fed by a tone program).
#include "app_fixture.h"

#include "MySchedule.h"
#include "PropertyList.h"
#include "ScheduleState.h"
#include "Tool.h"
#include "test_env.h"
#include "timing.h"
#include "tone_input.h"
#include "ui_MainWindow.h"
#include "ui_Timing.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

namespace shelltest {
namespace {

namespace fs = std::filesystem;

// Handles events until the time is up instead of sleeping, because the schedule's ticks and the
// window's updates need the event loop. The steady clock keeps the wait right if the system time
// changes.
void runEvents(double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Gives the length in seconds, or -1 when ffprobe fails, which no expected length comes near. The
// options reduce its output to the bare number.
double duration(const std::string& file) {
  const char* argv[] = {
      "ffprobe",           "-v",         "error", "-show_entries", "format=duration", "-of",
      "default=nw=1:nk=1", file.c_str(), nullptr};
  std::string out;
  if (earmark::test::runCommand(argv, &out) != 0) return -1;
  return std::atof(out.c_str());
}

// The tone-fed input, chosen in the device menu.
class ToneInput {
 public:
  explicit ToneInput(MainControl& control) {
    QComboBox* menu = control.ui().deviceNameMenu;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The input is a member and so exists before this body runs, but the menu learns of it through
    // events. They are handled for up to five seconds until the entry appears.
    while (menu->findText("SchedInput") < 0 && std::chrono::steady_clock::now() < until)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const int at = menu->findText("SchedInput");
    // An entry that never appears leaves m_chosen false, so ready() makes the test stop at its
    // ASSERT.
    if (at < 0) return;
    menu->setCurrentIndex(at);
    emit menu->activated(at);
    m_chosen = true;
  }
  bool ready() const { return m_chosen && m_input.ready(); }
  void unplug() { m_input.unplug(); }

 private:
  ToneFedInput m_input{"earmark_sched", "SchedInput"};
  bool m_chosen = false;
};

TEST_F(ShellTest, AScheduleSetThroughTheWindowRecordsItsFiveSeconds) {
  if (!earmark::test::haveProgram("ffprobe")) GTEST_SKIP() << "no ffprobe";
  auto control = start();
  ToneInput input(*control);
  ASSERT_TRUE(input.ready());
  runEvents(3);  // a first take right after the input's creation comes out short
  const Ui::MainWindow& ui = control->ui();
  const std::string take = earmark::test::caseDir() + "/out/scheduled";
  fs::create_directories(earmark::test::caseDir() + "/out");
  ui.m_stcOutFile->setText(QString::fromStdString(take));

  QDateTime start;
  bool added = false, addEnabledAfter = true;
  // The window runs modally: the test acts inside its event loop.
  QTimer::singleShot(200, [&]() {
    timing* panel = control->schedule().timePanel();
    if (!panel) return;
    const Ui::Timing& w = panel->ui();
    start = QDateTime::currentDateTime().addSecs(5);
    w.m_startDate->setDateTime(start);
    w.m_endDate->setDateTime(start.addSecs(5));
    w.m_btnAdd->click();
    added = control->schedule().schedules().size() == 1;
    addEnabledAfter = w.m_btnAdd->isEnabled();
    w.m_btnOK->click();
  });
  ui.m_btnTime->click();
  ASSERT_TRUE(added);
  EXPECT_FALSE(addEnabledAfter) << "one schedule at most";
  const auto root = readPlistFile(Tool::appSupportPath() + "/schedule.arch");
  ASSERT_TRUE(root && root->isArray());
  EXPECT_EQ(root->array().size(), 1u) << "written after the change";

  const MySchedule& s = *control->schedule().schedules()[0];
  EXPECT_EQ(s.fileName(), "scheduled." + control->device().outputExtName());
  EXPECT_EQ(s.deviceName(), "earmark_sched_in");
  runEvents(0.5);
  EXPECT_EQ(ui.m_stcSchedule->text().toStdString(),
            "Scheduled " + scheduleTimeText(s.getDate(true), scheduleNow()) + "–" +
                scheduleTimeText(s.getDate(false), s.getDate(true)));
  runEvents(s.getDate(true) - scheduleNow() + 1.0);
  EXPECT_EQ(ui.m_stcSchedule->text().toStdString(),
            "Recording until " + scheduleTimeText(s.getDate(false), scheduleNow()));
  EXPECT_EQ(ui.m_stcStatus->text(), "Recording");
  EXPECT_FALSE(ui.m_btnRecord->isEnabled()) << "the tab follows the scheduled recording";
  const double wait = s.getDate(false) - scheduleNow() + 1.0;
  runEvents(wait);
  EXPECT_EQ(ui.m_stcSchedule->text(), "") << "nothing planned any more";
  EXPECT_FALSE(s.getRecording());
  EXPECT_FALSE(s.getWillRecord());
  EXPECT_EQ(control->device().recordingState(), 0) << "the manual state is untouched";
  const std::string file = take + "." + control->device().outputExtName();
  ASSERT_TRUE(fs::exists(file)) << file;
  EXPECT_NEAR(duration(file), 5.0, 0.25);
}

// A schedule of the chosen input that starts now and ends in `seconds`.
MySchedule& planNow(MainControl& control, const std::string& folder, double seconds) {
  const auto& device = control.device().chosenDevice();
  auto s = std::make_unique<MySchedule>(scheduleNow(), folder, "planned.m4a",
                                        device ? device->deviceID : 0, device ? device->uid : "",
                                        0xFFFFFFFF, 1.0f, control.device().construcASBD());
  s->setEndDate(scheduleNow() + seconds);
  control.schedule().schedules().push_back(std::move(s));
  control.schedule().schedulesChanged();
  return *control.schedule().schedules().back();
}

// Searches all alerts shown so far, so the order and the number of other alerts do not matter.
bool alerted(const earmark::ScriptedAlertPresenter& alerts, const std::string& part) {
  for (const auto& shown : alerts.shown())
    if (shown.text.find(part) != std::string::npos) return true;
  return false;
}

TEST_F(ShellTest, AScheduledRecordingWhoseDeviceGoesEndsWithAnAlert) {
  auto control = start();
  ToneInput input(*control);
  ASSERT_TRUE(input.ready());
  const std::string folder = earmark::test::caseDir() + "/out";
  fs::create_directories(folder);
  MySchedule& s = planNow(*control, folder, 30);
  // The recorder is the sign of a real start. getRecording() alone would not do, since it is also
  // true after a failed one.
  ASSERT_TRUE(waitFor([&] { return s.recorder() != nullptr; }, 3)) << "started on a tick";
  // Lets some sound reach the file before the device goes.
  runEvents(1.0);
  input.unplug();
  EXPECT_TRUE(waitFor([&] { return s.recorder() == nullptr; }, 3)) << "ended with its device";
  EXPECT_TRUE(waitFor([&] { return alerted(*alerts, "ended early"); }, 2));
  // The end is still far off, and the mark keeps the following ticks from starting the schedule
  // again on a missing device.
  EXPECT_TRUE(s.getRecording()) << "not started again before its end";
  runEvents(0.5);
  EXPECT_EQ(s.recorder(), nullptr);
  // What was recorded up to the loss of the device is kept.
  EXPECT_TRUE(fs::exists(folder + "/planned.m4a"));
}

TEST_F(ShellTest, ReplacingTheFileOfARunningScheduleIsRefused) {
  auto control = start();
  const std::string folder = earmark::test::caseDir() + "/out";
  fs::create_directories(folder);
  MySchedule& s = planNow(*control, folder, 30);
  ASSERT_TRUE(waitFor([&] { return s.recorder() != nullptr; }, 3));
  control->ui().m_stcOutFile->setText(QString::fromStdString(folder + "/planned"));
  alerts->addAnswer(0);  // "Replace"
  control->device().record();
  EXPECT_TRUE(alerted(*alerts, "is being written by a scheduled recording"));
  EXPECT_EQ(control->device().recordingState(), 0);
  EXPECT_NE(s.recorder(), nullptr) << "the schedule records on";
}

TEST_F(ShellTest, AScheduledRecordingThatCannotStartSaysWhy) {
  auto control = start();
  // A plain file where the folder should be makes opening a path below it fail with the system's
  // "Not a directory", which must come through to the alert.
  const std::string notAFolder = earmark::test::caseDir() + "/file";
  std::ofstream(notAFolder) << "x";
  MySchedule& s = planNow(*control, notAFolder, 10);
  EXPECT_TRUE(waitFor([&] { return alerted(*alerts, "could not start"); }, 3));
  EXPECT_TRUE(alerted(*alerts, "from " + scheduleDateText(s.getDate(true))))
      << "names the schedule";
  EXPECT_TRUE(alerted(*alerts, "Not a directory")) << "and the recorder's reason";
  EXPECT_TRUE(s.getRecording()) << "stays marked, not retried";
  EXPECT_EQ(s.recorder(), nullptr);
}

}  // namespace
}  // namespace shelltest
