// Quit and window close: the two calls, the saves and the one teardown.
#include "app_fixture.h"

#include "ApplicationsController.h"
#include "JxAudioEngine.h"
#include "TerminationSignals.h"
#include "TextFile.h"
#include "Tool.h"
#include "bufferManager.h"
#include "test_env.h"
#include "ui_MainWindow.h"

#include <QMainWindow>

#include <csignal>
#include <filesystem>

namespace shelltest {
namespace {

namespace fs = std::filesystem;

// Picks the exit that each parameterised test takes, so one test body covers both ways out.
enum class Ending { QuitAction, WindowClose };

class Shutdown : public ShellTest, public ::testing::WithParamInterface<Ending> {
 protected:
  void end(MainControl& control) {
    if (GetParam() == Ending::QuitAction)
      delegate.terminate(0);
    else
      EXPECT_TRUE(control.mainWindow()->close());
  }
};

TEST_P(Shutdown, NothingRecordingAsksNothingAndTearsDownOnce) {
  auto control = start();
  ASSERT_TRUE(control->applications().serviceRunning());
  steps.clear();
  end(*control);
  EXPECT_TRUE(alerts->shown().empty()) << "no application records, so no question";
  EXPECT_TRUE(delegate.terminated());
  EXPECT_EQ(delegate.exitCode(), 0);
  // Both calls ask and save; only the first tears down and stops the service.
  EXPECT_EQ(count("close.ask"), 2);
  EXPECT_EQ(count("close.save"), 2);
  EXPECT_EQ(count("close.teardown"), 1);
  EXPECT_EQ(count("close.stopService"), 1);
  EXPECT_LT(position("close.teardown"), position("close.stopService"));
  EXPECT_FALSE(control->applications().serviceRunning());
  EXPECT_EQ(control->applications().getBufferManager(), nullptr)
      << "the send thread was cancelled, the manager released";
  // A later close (the window going away) saves again and tears down nothing.
  control->windowWillClose();
  EXPECT_EQ(count("close.teardown"), 1);
}

INSTANTIATE_TEST_SUITE_P(Paths, Shutdown,
                         ::testing::Values(Ending::QuitAction, Ending::WindowClose),
                         [](const ::testing::TestParamInfo<Ending>& p) {
                           return std::string(p.param == Ending::QuitAction ? "quit"
                                                                            : "window_close");
                         });

// An application recording in the real engine (a program of ours that need not make sound).
class RecordingShutdown : public ShellTest, public ::testing::WithParamInterface<Ending> {
 protected:
  // Starts the controller with one application already recording. The checks are EXPECT because
  // gtest's ASSERT macros return without a value and so need a void function, which this is not.
  // Steps are cleared last, so tests count only what the exit does.
  std::unique_ptr<MainControl> startRecording() {
    auto control = start();
    const uint32_t path = JxAudioRecordItemApp_AddRecordItemApp("/bin/sleep");
    EXPECT_NE(path, 0u);
    EXPECT_EQ(JxAudioRecordItemApp_StartRecordApp(path), 0);
    EXPECT_TRUE(JxAudioRecordItemApp_IsRecordItemAppHaseRecording());
    steps.clear();
    return control;
  }
  // Returns whether the exit went through. The quit path has to ask the delegate, since a
  // cancelled question leaves it unterminated; the window path has the answer in the result of
  // close().
  bool end(MainControl& control) {
    if (GetParam() == Ending::QuitAction) {
      delegate.terminate(0);
      return delegate.terminated();
    }
    return control.mainWindow()->close();
  }
};

TEST_P(RecordingShutdown, CancelKeepsRecordingAndTheWindow) {
  auto control = startRecording();
  control->mainWindow()->show();
  alerts->addAnswer(0);  // "Cancel"
  EXPECT_FALSE(end(*control));
  ASSERT_EQ(alerts->shown().size(), 1u);
  const earmark::AlertRequest& asked = alerts->shown()[0];
  EXPECT_EQ(asked.title, "Earmark");
  EXPECT_EQ(asked.text, "Earmark is still recording. Quit and stop every recording?");
  EXPECT_EQ(asked.buttons, (std::vector<std::string>{"Cancel", "Quit"}));
  EXPECT_FALSE(delegate.terminated());
  EXPECT_TRUE(control->mainWindow()->isVisible());
  EXPECT_TRUE(JxAudioRecordItemApp_IsRecordItemAppHaseRecording());
  EXPECT_FALSE(control->applications().stopping());
  EXPECT_EQ(count("close.save"), 0);
}

TEST_P(RecordingShutdown, QuitStopsRecordingsAndEnds) {
  auto control = startRecording();
  alerts->addAnswer(1);  // "Quit"
  EXPECT_TRUE(end(*control));
  EXPECT_EQ(alerts->shown().size(), 1u) << "the second call finds nothing recording";
  EXPECT_TRUE(delegate.terminated());
  EXPECT_TRUE(control->applications().stopping());
  EXPECT_EQ(count("close.stopRecordings"), 1);
  EXPECT_EQ(count("close.teardown"), 1);
  EXPECT_FALSE(control->applications().serviceRunning());
}

TEST_F(RecordingShutdown, TerminationSignalStopsRecordingsWithoutAskingAndEnds) {
  auto control = startRecording();
  ASSERT_TRUE(earmark::onTerminationSignal([&](int) { control->quitWithoutAsking(); }));
  raise(SIGTERM);
  for (int i = 0; i < 200 && !delegate.terminated(); ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  earmark::onTerminationSignal(nullptr);
  EXPECT_TRUE(delegate.terminated());
  EXPECT_TRUE(alerts->shown().empty()) << "nobody is there to answer";
  EXPECT_FALSE(JxAudioRecordItemApp_IsRecordItemAppHaseRecording());
  EXPECT_EQ(count("close.teardown"), 1);
  EXPECT_EQ(count("close.save"), 2);
  EXPECT_FALSE(control->applications().serviceRunning());
}

INSTANTIATE_TEST_SUITE_P(Paths, RecordingShutdown,
                         ::testing::Values(Ending::QuitAction, Ending::WindowClose),
                         [](const ::testing::TestParamInfo<Ending>& p) {
                           return std::string(p.param == Ending::QuitAction ? "quit"
                                                                            : "window_close");
                         });

TEST_F(ShellTest, OutputFolderIsSavedWhenItExists) {
  auto control = start();
  const std::string typed = earmark::test::caseDir() + "/recordings";
  fs::create_directories(typed);
  control->ui().m_stcAppAudioFolder->setText(QString::fromStdString(typed));
  EXPECT_TRUE(control->ui().m_btnAppExplore->isEnabled());
  control->windowWillClose();
  EXPECT_EQ(readTextFile(ApplicationsController::appAudioPathFile()).value_or("?"), typed);

  // A typed folder that does not exist falls back to the folder in use.
  control->ui().m_stcAppAudioFolder->setText(QString::fromStdString(typed + "/gone"));
  EXPECT_FALSE(control->ui().m_btnAppExplore->isEnabled());
  control->windowWillClose();
  EXPECT_EQ(readTextFile(ApplicationsController::appAudioPathFile()).value_or("?"),
            Tool::musicDefaultPath());
}

TEST_F(ShellTest, StoredOutputFolderIsShownAtStart) {
  const std::string stored = earmark::test::caseDir() + "/elsewhere";
  fs::create_directories(Tool::appSupportPath());
  ASSERT_TRUE(writeTextFileAtomically(ApplicationsController::appAudioPathFile(), stored));
  auto control = start();
  EXPECT_EQ(control->ui().m_stcAppAudioFolder->text().toStdString(), stored);
  EXPECT_EQ(control->applications().getAppOutAudioPath(), stored);
}

}  // namespace
}  // namespace shelltest
