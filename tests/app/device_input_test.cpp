// Recording follows the device: the slider shows and sets its volume, its
// removal ends the recording, the meter reads its level. The devices are
// tone-fed remap sources (tone_device.h), which keep time on both servers.
#include "app_fixture.h"
#include "tone_device.h"

#include "DCAudioFileRecorder.h"
#include "LevelMeter.h"
#include "test_env.h"
#include "ui_MainWindow.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace shelltest {
namespace {

using Clock = std::chrono::steady_clock;

template <typename Done>
bool waitUntil(Done done, double seconds = 5) {
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (Clock::now() > until) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// Keeps the event loop turning for a fixed time by waiting on a condition that does not come true;
// the timeout is the normal way out, so the result is dropped.
void runEvents(double seconds) {
  waitUntil([] { return false; }, seconds);
}

// Waits for the title first, since a device created just before may not be in the menu until
// events have run. A title that does not turn up within 5 s fails the test but returns from this
// helper alone.
void choose(QComboBox* list, const QString& title) {
  ASSERT_TRUE(waitUntil([&] { return list->findText(title) >= 0; })) << title.toStdString();
  const int at = list->findText(title);
  list->setCurrentIndex(at);
  emit list->activated(at);
}

// Ends on the first captured frames or on the recorder going away, whichever comes first; the last
// operand then tells the two apart, so a recording that ended early gives false.
bool waitForAudio(MainControl& control) {
  return waitUntil(
             [&] {
               return !control.device().recorder() ||
                      control.device().recorder()->capturedFrames() > 0;
             },
             15) &&
         control.device().recorder();
}

// Follows the volume in both directions: device to slider when it is chosen and on an outside
// change, slider to device on a move.
TEST_F(ShellTest, TheSliderShowsAndSetsTheDevicesOwnVolume) {
  ToneDevice device("earmark_volume", "Volume", 660);
  ASSERT_TRUE(device.ok());
  device.setVolume(0.5);
  auto control = start();
  const Ui::MainWindow& ui = control->ui();
  choose(ui.deviceNameMenu, "Volume");
  EXPECT_EQ(ui.m_volSld->value(), 50) << "the slider shows the device's volume";
  choose(ui.m_comOutType, "wav");
  ui.m_stcOutFile->setText(QString::fromStdString(earmark::test::caseDir() + "/volume"));
  control->device().record();
  ASSERT_TRUE(waitForAudio(*control));
  EXPECT_NEAR(device.volume(), 0.5, 0.01) << "a recording sets no volume";
  control->device().stop();
  EXPECT_NEAR(device.volume(), 0.5, 0.01);

  ui.m_volSld->setValue(25);  // as a move by the user
  EXPECT_NEAR(device.volume(), 0.25, 0.01) << "a move sets the device's volume at once";

  device.setVolume(0.7);  // the system mixer
  // The outside change arrives through events, so the slider is polled for up to 2 s instead of
  // read at once.
  EXPECT_TRUE(waitUntil([&] { return ui.m_volSld->value() == 70; }, 2)) << ui.m_volSld->value();
  EXPECT_NEAR(device.volume(), 0.7, 0.01) << "following the device does not write back";
}

// Times the take with its own clock from the first audio to the unplug and compares that with the
// length of the decoded file, then looks at the sound itself for traces of another input.
TEST_F(ShellTest, UnpluggingTheRecordedDeviceEndsTheRecordingAndSaysWhich) {
  if (!earmark::test::haveProgram("ffmpeg")) GTEST_SKIP() << "no ffmpeg";
  auto device = std::make_unique<ToneDevice>("earmark_unplug", "Unplugged", 660);
  ASSERT_TRUE(device->ok());
  auto control = start();
  const Ui::MainWindow& ui = control->ui();
  choose(ui.deviceNameMenu, "Unplugged");
  choose(ui.m_comOutType, "wav");
  const std::string take = earmark::test::caseDir() + "/unplugged";
  ui.m_stcOutFile->setText(QString::fromStdString(take));
  control->device().record();
  ASSERT_TRUE(waitForAudio(*control));
  const auto first = Clock::now();
  runEvents(1.5);
  const auto unplugged = Clock::now();
  device->unplug();
  ASSERT_TRUE(waitUntil([&] { return control->device().recordingState() == 0; }, 1.0))
      << "stops within 1 s";
  EXPECT_EQ(control->device().recorder(), nullptr);
  // rfind with position 0 matches at the start only, so this accepts Ready with or without a note
  // after it.
  EXPECT_EQ(ui.m_stcStatus->text().toStdString().rfind("Ready", 0), 0u);
  ASSERT_EQ(alerts->shown().size(), 1u);
  EXPECT_NE(alerts->shown()[0].text.find("[Unplugged]"), std::string::npos)
      << alerts->shown()[0].text;

  const std::vector<float> samples = decode(take + ".wav");
  // Samples are counted at 48000 a second, so 72000 of them make 1.5 s.
  const double seconds = samples.size() / 48000.0;
  EXPECT_NEAR(seconds, std::chrono::duration<double>(unplugged - first).count(), 0.1)
      << "lasts to the unplug";
  // The default input plays 440 Hz: none of it may follow the device's 660 Hz.
  EXPECT_GT(powerShare(samples, 660), 0.9);
  // The last 9600 samples are 0.2 s. The minimum keeps the iterator arithmetic within the vector
  // when the take is shorter than that.
  const size_t tail = std::min<size_t>(samples.size(), 9600);
  const std::vector<float> last(samples.end() - static_cast<long>(tail), samples.end());
  // A switch to the default input after the unplug could be too brief to move the share over the
  // whole file, so the end is checked by itself.
  EXPECT_LT(powerShare(last, 440), 0.05) << "no other input at the end";
}

// What plays on an output, recorded as a device through the output's monitor.
TEST_F(ShellTest, AnOutputsMonitorRecordsWhatPlaysThere) {
  if (!earmark::test::haveProgram("ffmpeg")) GTEST_SKIP() << "no ffmpeg";
  ToneDevice played("earmark_played", "Played", 660);
  ASSERT_TRUE(played.ok());
  auto control = start();
  const Ui::MainWindow& ui = control->ui();
  const QString title = QString::fromStdString(played.outputTitle()) + " — what you hear";
  choose(ui.deviceNameMenu, title);
  ASSERT_EQ(ui.deviceNameMenu->currentText(), title);
  const int monitorAt = ui.deviceNameMenu->findText(title);
  EXPECT_GT(monitorAt, ui.deviceNameMenu->findText("Played")) << "after the inputs";
  for (int i = 0; i < ui.deviceNameMenu->count(); ++i)
    EXPECT_FALSE(ui.deviceNameMenu->itemText(i).startsWith("Earmark-"))
        << "not the engine's own sinks";
  choose(ui.m_comOutType, "wav");
  const std::string take = earmark::test::caseDir() + "/heard";
  ui.m_stcOutFile->setText(QString::fromStdString(take));
  control->device().record();
  ASSERT_EQ(control->device().recordingState(), 1);
  ASSERT_TRUE(waitForAudio(*control));
  runEvents(1.5);
  control->device().stop();
  const std::vector<float> samples = decode(take + ".wav");
  EXPECT_NEAR(samples.size() / 48000.0, 1.5, 0.35);
  EXPECT_GT(powerShare(samples, 660), 0.9) << "the tone that plays on the output";
}

// The Device tab on screen: its window shown with the tab current.
void showDeviceTab(MainControl& control) {
  control.mainWindow()->show();
  control.ui().m_tabView->setCurrentWidget(control.ui().tabDevice);
  // The result of the wait is not passed on; callers that depend on it assert shownOnScreen() or
  // monitoring() themselves.
  waitUntil([&] { return control.device().shownOnScreen(); }, 2);
}

// One pass through the meter's sources in turn: the monitor's own stream before the take, the
// recorder's data during it and while paused, and the monitor again afterwards. The tone must read
// the same before, during and in the pause.
TEST_F(ShellTest, TheMeterReadsTheInputBeforeDuringAndBetweenTakesWhileTheTabIsShown) {
  ToneDevice tone("earmark_meter", "Meter", 660);
  // A frequency of 0 gives a silent device here, as the later readings below -60 dB expect.
  ToneDevice quiet("earmark_quiet", "Quiet", 0);
  ASSERT_TRUE(tone.ok() && quiet.ok());
  auto control = start();
  const Ui::MainWindow& ui = control->ui();
  choose(ui.deviceNameMenu, "Meter");
  EXPECT_TRUE(ui.m_chkMonitor->isChecked()) << "on by default";
  EXPECT_FALSE(control->device().monitoring()) << "the window is not shown yet";
  LevelMeter* meter = ui.m_levelMeter;
  // -7.5 dB is just under the expected peak of -6 dB, so the wait ends when the meter has nearly
  // climbed to the tone.
  auto settled = [&] { return meter->peakDb() > -7.5; };

  showDeviceTab(*control);
  ASSERT_TRUE(control->device().shownOnScreen());
  ASSERT_TRUE(control->device().monitoring()) << "before Record";
  ASSERT_TRUE(waitUntil(settled, 5));
  runEvents(0.3);
  // -6 dB is an amplitude of about 0.5. The RMS of a sine lies 3 dB below its peak, hence -9 dB on
  // the next check.
  EXPECT_NEAR(meter->peakDb(), -6.0, 1.0);
  EXPECT_NEAR(meter->rmsDb(), -9.0, 1.0);
  EXPECT_NEAR(meter->heldDb(), -6.0, 1.0) << "the peak is held";

  choose(ui.m_comOutType, "wav");
  ui.m_stcOutFile->setText(QString::fromStdString(earmark::test::caseDir() + "/metered"));
  control->device().record();
  ASSERT_EQ(control->device().recordingState(), 1);
  EXPECT_FALSE(control->device().monitoring())
      << "the monitor's stream closes before Record opens its own";
  ASSERT_TRUE(waitForAudio(*control));
  runEvents(0.5);
  EXPECT_NEAR(meter->peakDb(), -6.0, 1.0) << "fed by the recording";
  EXPECT_NEAR(meter->rmsDb(), -9.0, 1.0);
  control->device().pause();
  runEvents(0.2);
  EXPECT_TRUE(meter->paused());
  EXPECT_NEAR(meter->peakDb(), -6.0, 1.0) << "the input still reads while paused";
  control->device().stop();
  runEvents(0.1);
  EXPECT_FALSE(meter->paused());
  EXPECT_TRUE(control->device().monitoring()) << "back between takes";

  choose(ui.deviceNameMenu, "Quiet");
  // Gives the meter time to fall from the tone's level; a reading taken at once could still show
  // the previous device.
  runEvents(0.6);
  EXPECT_LT(meter->peakDb(), -60.0);
  EXPECT_LT(meter->rmsDb(), -60.0);
  ui.m_chkMonitor->setChecked(false);
  EXPECT_FALSE(control->device().monitoring());
  ui.m_chkMonitor->setChecked(true);
  EXPECT_TRUE(control->device().monitoring());
}

// Hidden (another tab, the window hidden or minimised): no stream, no timer.
TEST_F(ShellTest, TheMeterRestsWhileTheTabIsNotShown) {
  ToneDevice tone("earmark_rest", "Rest", 660);
  ASSERT_TRUE(tone.ok());
  auto control = start();
  const Ui::MainWindow& ui = control->ui();
  choose(ui.deviceNameMenu, "Rest");
  showDeviceTab(*control);
  ASSERT_TRUE(control->device().monitoring());
  // Rest means three things at once: no monitoring, no state timer, and no record stream named
  // Device recording on the server, which confirms the controller's own answer from outside.
  auto resting = [&] {
    return !control->device().monitoring() && !control->device().stateTimerRunning() &&
           earmark::test::recordStreamClients("Device recording").empty();
  };
  ui.m_tabView->setCurrentWidget(ui.tabEditor);
  EXPECT_TRUE(waitUntil(resting, 2)) << earmark::test::recordStreamsReport();
  EXPECT_LT(ui.m_levelMeter->peakDb(), -60.0) << "the meter shows no stale level";

  ui.m_tabView->setCurrentWidget(ui.tabDevice);
  EXPECT_TRUE(waitUntil([&] { return control->device().monitoring(); }, 2));
  // Hiding the window leaves the tab selection alone, so this covers the case the tab switch above
  // does not.
  control->mainWindow()->hide();
  EXPECT_TRUE(waitUntil(resting, 2)) << "hidden with the Device tab current";
  control->mainWindow()->show();
  EXPECT_TRUE(waitUntil([&] { return control->device().monitoring(); }, 2));
}

}  // namespace
}  // namespace shelltest
