// The chosen device and format across runs, and a chosen device that is gone.
#include "app_fixture.h"
#include "tone_device.h"

#include "test_env.h"
#include "ui_MainWindow.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>

#include <chrono>

namespace shelltest {
namespace {

// Runs events until `done` holds or `seconds` have passed.
template <typename Done>
bool waitUntil(Done done, double seconds = 5) {
  // The double-based duration lets callers pass fractions of a second, and the steady clock keeps
  // the deadline unaffected by changes to the system time.
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // The condition is tested ahead of the deadline, so one that already holds succeeds at once, and
  // one met by the last batch of events still counts even if the time is up.
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// Picks an entry as a user would. A title that is not listed records a fatal failure, but the
// assertion returns from this helper alone and the calling test runs on.
void choose(QComboBox* list, const QString& title) {
  const int at = list->findText(title);
  ASSERT_GE(at, 0) << title.toStdString();
  list->setCurrentIndex(at);
  // QComboBox emits activated for user interaction, not for setCurrentIndex, so the signal is sent
  // by hand to reach handlers connected to it.
  emit list->activated(at);
}

std::string defaultInputTitle(MainControl& control) {
  const auto device = control.device().defaultDevice();
  return device ? device->name : std::string();
}

// Launches the shell three times over the same stored choices: one run makes them, the next must
// show them, and the last starts after the device has gone. Each control is destroyed at its
// scope's end, before the next one starts.
TEST_F(ShellTest, RelaunchRestoresTheDeviceAndFormatChoices) {
  ToneDevice keeper("earmark_keeper", "Keeper");
  ASSERT_TRUE(keeper.ok());
  {
    auto control = start();
    const Ui::MainWindow& ui = control->ui();
    ASSERT_TRUE(waitUntil([&] { return ui.deviceNameMenu->findText("Keeper") >= 0; }));
    choose(ui.deviceNameMenu, "Keeper");
    choose(ui.m_comOutType, "aiff");
    choose(ui.m_comOutRate, "22050");
    choose(ui.m_comOutChannel, "Mono");
  }
  {
    auto control = start();
    const Ui::MainWindow& ui = control->ui();
    EXPECT_EQ(ui.deviceNameMenu->currentText(), "Keeper");
    ASSERT_TRUE(control->device().chosenDevice());
    EXPECT_EQ(control->device().chosenDevice()->uid, "earmark_keeper");
    EXPECT_EQ(ui.m_comOutType->currentText(), "aiff");
    // The first run left the bits alone, so this is the entry aiff came up with, not a choice made
    // by the test.
    EXPECT_EQ(ui.m_comOutBits->currentText(), "16");
    EXPECT_EQ(ui.m_comOutRate->currentText(), "22050");
    EXPECT_EQ(ui.m_comOutChannel->currentText(), "Mono");
    EXPECT_TRUE(ui.m_stcOutFile->text().endsWith(".aiff")) << ui.m_stcOutFile->text().toStdString();
    EXPECT_EQ(ui.m_stcStatus->text(), "Ready");
    EXPECT_FALSE(control->device().lookUpDevice("earmark_keeper").fellBack);
  }
  keeper.unplug();
  {
    auto control = start();
    const Ui::MainWindow& ui = control->ui();
    const std::string fallback = defaultInputTitle(*control);
    ASSERT_FALSE(fallback.empty());
    EXPECT_EQ(ui.deviceNameMenu->currentText().toStdString(), fallback) << "the default input";
    EXPECT_EQ(ui.m_stcStatus->text().toStdString(), "Ready (Keeper is not available)")
        << "and says so";
    EXPECT_EQ(ui.m_comOutType->currentText(), "aiff") << "the format is still restored";
    // The lookup by the old uid still yields a device, the default one, and fellBack tells the
    // caller that it is a substitute.
    const DeviceController::DeviceLookup gone = control->device().lookUpDevice("earmark_keeper");
    EXPECT_TRUE(gone.fellBack);
    ASSERT_TRUE(gone.device);
    EXPECT_EQ(gone.device->name, fallback);
  }
}

TEST_F(ShellTest, RecordingFromTheDefaultWhenTheChosenDeviceVanishedNamesBoth) {
  auto keeper = std::make_unique<ToneDevice>("earmark_vanishing", "Vanishing");
  ASSERT_TRUE(keeper->ok());
  auto control = start();
  const Ui::MainWindow& ui = control->ui();
  ASSERT_TRUE(waitUntil([&] { return ui.deviceNameMenu->findText("Vanishing") >= 0; }));
  choose(ui.deviceNameMenu, "Vanishing");
  choose(ui.m_comOutType, "wav");
  keeper.reset();
  ASSERT_TRUE(waitUntil([&] { return ui.deviceNameMenu->findText("Vanishing") < 0; }));
  const std::string fallback = defaultInputTitle(*control);
  EXPECT_EQ(ui.m_stcStatus->text().toStdString(), "Ready (Vanishing is not available)");
  ui.m_stcOutFile->setText(QString::fromStdString(earmark::test::caseDir() + "/fallback"));
  control->device().record();
  ASSERT_EQ(control->device().recordingState(), 1);
  EXPECT_EQ(ui.m_stcStatus->text().toStdString(),
            "Recording from " + fallback + " (Vanishing is not available)");
  control->device().stop();
  EXPECT_EQ(ui.m_stcStatus->text().toStdString(), "Ready (Vanishing is not available)");
}

}  // namespace
}  // namespace shelltest
