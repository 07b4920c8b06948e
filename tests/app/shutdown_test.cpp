// Quit and window close: the two calls, the saves and the one teardown.
#include "app_fixture.h"

#include "TextFile.h"
#include "Tool.h"
#include "bufferManager.h"
#include "test_env.h"
#include "ui_MainWindow.h"

#include <QMainWindow>

#include <filesystem>

namespace shelltest {
namespace {

namespace fs = std::filesystem;

enum class Ending { QuitAction, WindowClose };

class Shutdown : public ShellTest, public ::testing::WithParamInterface<Ending> {
 protected:
  void end(MainControl& control) {
    if (GetParam() == Ending::QuitAction) delegate.terminate(0);
    else EXPECT_TRUE(control.mainWindow()->close());
  }
};

TEST_P(Shutdown, NothingRecordingAsksNothingAndTearsDownOnce) {
  auto control = start();
  ASSERT_TRUE(control->serviceRunning());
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
  EXPECT_FALSE(control->serviceRunning());
  EXPECT_EQ(control->getBufferManager(), nullptr) << "the send thread was cancelled, the manager released";
  // A later close (the window going away) saves again and tears down nothing.
  control->windowWillClose();
  EXPECT_EQ(count("close.teardown"), 1);
}

INSTANTIATE_TEST_SUITE_P(Paths, Shutdown, ::testing::Values(Ending::QuitAction, Ending::WindowClose),
                         [](const ::testing::TestParamInfo<Ending>& p) {
                           return std::string(p.param == Ending::QuitAction ? "quit" : "window_close");
                         });

TEST_F(ShellTest, OutputFolderIsSavedWhenItExists) {
  auto control = start();
  const std::string typed = earmark::test::caseDir() + "/recordings";
  fs::create_directories(typed);
  control->ui().m_stcAppAudioFolder->setText(QString::fromStdString(typed));
  EXPECT_TRUE(control->ui().m_btnAppExplore->isEnabled());
  control->windowWillClose();
  EXPECT_EQ(readTextFile(MainControl::appAudioPathFile()).value_or("?"), typed);

  // A typed folder that does not exist falls back to the folder in use.
  control->ui().m_stcAppAudioFolder->setText(QString::fromStdString(typed + "/gone"));
  EXPECT_FALSE(control->ui().m_btnAppExplore->isEnabled());
  control->windowWillClose();
  EXPECT_EQ(readTextFile(MainControl::appAudioPathFile()).value_or("?"), Tool::musicDefaultPath());
}

TEST_F(ShellTest, StoredOutputFolderIsShownAtStart) {
  const std::string stored = earmark::test::caseDir() + "/elsewhere";
  fs::create_directories(Tool::appSupportPath());
  ASSERT_TRUE(writeTextFileAtomically(MainControl::appAudioPathFile(), stored));
  auto control = start();
  EXPECT_EQ(control->ui().m_stcAppAudioFolder->text().toStdString(), stored);
  EXPECT_EQ(control->getAppOutAudioPath(), stored);
}

}  // namespace
}  // namespace shelltest
