// Start-up of the controller against the real capture engine and audio server.
#include "app_fixture.h"

#include "ApplicationsController.h"
#include "ConstString.h"
#include "Launch.h"
#include "Tool.h"
#include "bufferManager.h"
#include "test_env.h"
#include "ui_MainWindow.h"

#include <QMainWindow>
#include <QTabWidget>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace shelltest {
namespace {

namespace fs = std::filesystem;

TEST_F(ShellTest, StartupStepsRunInOrder) {
  bool sharedBeforeService = true, sharedAfterThreads = false, foldersBeforeProfile = false;
  std::vector<std::string> seen;
  MainControl control(&delegate, [&](const std::string& s) {
    seen.push_back(s);
    if (s == "init.productProfile") foldersBeforeProfile = fs::is_directory(Tool::appSupportPath());
    if (s == "app.startService") sharedBeforeService = MainControl::shareInstance() != nullptr;
    if (s == "app.threads") sharedAfterThreads = MainControl::shareInstance() != nullptr;
  });
  control.loadInterface();
  // The window's set-up ends without waiting for the engine's start; its steps follow.
  ASSERT_TRUE(waitFor([&] { return control.applications().serviceRunning(); }, 30));
  const std::vector<std::string> expected = {"init.folders",
                                             "init.devices",
                                             "init.recorder",
                                             "init.hotkeys",
                                             "init.images",
                                             "init.productProfile",
                                             "init.schedule",
                                             "init.transcoder",
                                             "init.state",
                                             "awake.singleInstance",
                                             "awake.deviceMenu",
                                             "awake.formatLists",
                                             "awake.hotkeys",
                                             "awake.timer",
                                             "awake.title",
                                             "awake.toolTips",
                                             "awake.statusTexts",
                                             "awake.outputFile",
                                             "awake.tab",
                                             "awake.appTable",
                                             "app.formats",
                                             "app.tableView",
                                             "app.clearLostRegions",
                                             "app.startService",
                                             "awake.editTable",
                                             "awake.drop",
                                             "app.clearEncoders",
                                             "app.bufferManager",
                                             "app.shareInstance",
                                             "app.outputFolder",
                                             "app.threads"};
  EXPECT_EQ(seen, expected);
  EXPECT_TRUE(foldersBeforeProfile);
  EXPECT_FALSE(sharedBeforeService) << "shareInstance yields nothing before the table set-up";
  EXPECT_TRUE(sharedAfterThreads);
  EXPECT_EQ(MainControl::shareInstance(), &control);
  EXPECT_TRUE(control.applications().serviceRunning());
  ASSERT_NE(control.applications().getBufferManager(), nullptr);
  EXPECT_FALSE(control.applications().getBufferManager()->isThreadFinished())
      << "the send thread runs";
  EXPECT_TRUE(alerts->shown().empty());
  EXPECT_FALSE(delegate.terminated());
  EXPECT_FALSE(control.applications().appProfiles().empty())
      << "the application format table is loaded";
  EXPECT_TRUE(fs::is_directory(Tool::musicDefaultPath()));
}

TEST_F(ShellTest, WindowShowsProductTextsStringTablesAndToolTips) {
  auto control = start();
  const Ui::MainWindow& ui = control->ui();
  EXPECT_EQ(control->mainWindow()->windowTitle().toStdString(), "Earmark");
  EXPECT_EQ(ui.m_btnWeb->text().toStdString(), "https://earmark.example.org");
  // From the shipped tables where they differ from the built-in defaults.
  EXPECT_EQ(ui.m_btnTime->toolTip().toStdString(), "Scheduled recordings");
  EXPECT_EQ(ui.m_btnFileReveal->toolTip().toStdString(), "Show the selection in the file manager");
  EXPECT_EQ(ui.m_stcStatus->text().toStdString(), "Ready");
  EXPECT_EQ(ui.m_edtPlayClip->toolTip().toStdString(), "Play marked clips");
  EXPECT_EQ(ui.m_stcDuration->font().pointSize(), 17);
  EXPECT_TRUE(ui.m_stcDuration->font().bold());
  EXPECT_EQ(ui.m_stcAppAudioFolder->text().toStdString(), Tool::musicDefaultPath());
  EXPECT_TRUE(ui.m_btnAppExplore->isEnabled());
  EXPECT_TRUE(ui.m_outlineView->acceptDrops());
  auto* empty = ui.m_outlineView->findChild<QLabel*>("m_stcEmptyList");
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->isVisibleTo(control->mainWindow())) << "the empty list says so";
  // State timer: ready enables Record only.
  control->device().updateAudioState();
  EXPECT_TRUE(ui.m_btnRecord->isEnabled());
  EXPECT_FALSE(ui.m_btnPause->isEnabled());
  EXPECT_FALSE(ui.m_btnStop->isEnabled());
}

// One stored tab index and its outcome: the tab selected at start and the value found in the
// profile afterwards.
struct TabCase {
  const char* name;
  // A none value means that nothing is written before start, as on a first run.
  PlistValue stored;
  int selected;
  int64_t storedAfter;
};

class StoredTab : public ShellTest, public ::testing::WithParamInterface<TabCase> {};

TEST_P(StoredTab, SelectsAValidTabAndStoresIt) {
  const TabCase& c = GetParam();
  fs::create_directories(Tool::appSupportPath());
  if (!c.stored.isNone()) {
    Tool::writeProfile(ConstString::GetTableItemIndex(), c.stored);
    ASSERT_EQ(Tool::readProfile(ConstString::GetTableItemIndex()), c.stored);
  }
  auto control = start();
  ASSERT_EQ(control->tabView()->count(), 4);
  EXPECT_EQ(control->tabView()->currentIndex(), c.selected);
  EXPECT_EQ(Tool::readProfile(ConstString::GetTableItemIndex()).toInteger(-7), c.storedAfter);
  control->tabView()->setCurrentIndex(2);
  EXPECT_EQ(Tool::readProfile(ConstString::GetTableItemIndex()).toInteger(-7), 2)
      << "a chosen tab is kept";
}

INSTANTIATE_TEST_SUITE_P(Cases, StoredTab,
                         ::testing::Values(TabCase{"equal_to_count", PlistValue(int64_t{4}), 0, 0},
                                           TabCase{"last_tab", PlistValue(int64_t{3}), 3, 3},
                                           TabCase{"negative", PlistValue(int64_t{-1}), 0, 0},
                                           TabCase{"not_a_number", PlistValue("2"), 0, 0},
                                           TabCase{"absent", PlistValue(), 0, 0}),
                         [](const ::testing::TestParamInfo<TabCase>& p) {
                           return std::string(p.param.name);
                         });

// An output-folder file that cannot be read: Earmark starts with the default
// folder and the user's file is kept as "<name>.unreadable".
struct BadFileCase {
  const char* name;
  // Creates the bad file at the given path. As a plain function pointer it accepts only lambdas
  // without captures.
  void (*make)(const std::string& path);
};

class UnreadableFolderFile : public ShellTest, public ::testing::WithParamInterface<BadFileCase> {};

TEST_P(UnreadableFolderFile, StartsWithTheDefaultAndKeepsTheFile) {
  fs::create_directories(Tool::appSupportPath());
  const std::string file = ApplicationsController::appAudioPathFile();
  GetParam().make(file);
  const auto kind = fs::symlink_status(file).type();
  auto control = start();
  EXPECT_EQ(control->ui().m_stcAppAudioFolder->text().toStdString(), Tool::musicDefaultPath());
  EXPECT_EQ(fs::symlink_status(file + ".unreadable").type(), kind);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableFolderFile,
    ::testing::Values(
        BadFileCase{"fifo", [](const std::string& p) { ASSERT_EQ(0, mkfifo(p.c_str(), 0600)); }},
        BadFileCase{"link_to_dev_zero",
                    [](const std::string& p) { fs::create_symlink("/dev/zero", p); }},
        BadFileCase{"400_MB",
                    [](const std::string& p) {
                      std::ofstream(p) << "/tmp";
                      fs::resize_file(p, 400u << 20);
                    }},
        BadFileCase{
            "garbage",
            [](const std::string& p) { std::ofstream(p) << std::string("\xff\x01/\0x\xfe", 6); }}),
    [](const ::testing::TestParamInfo<BadFileCase>& p) { return std::string(p.param.name); });

// Prints alerts where the death test's parent can read them.
class PrintingPresenter : public earmark::AlertPresenter {
 public:
  int present(const earmark::AlertRequest& request) override {
    std::fprintf(stderr, "alert [%s] %s\n",
                 request.buttons.empty() ? "" : request.buttons[0].c_str(), request.text.c_str());
    return 0;
  }
};

TEST_F(ShellTest, WithoutAudioServerTellsServiceFailedAndEnds) {
  // The threadsafe style runs the test binary anew for the child instead of continuing from a bare
  // fork, which matters where Qt and audio threads may be running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The block runs in the child, so the environment variable and the presenter set there do not
  // reach later tests. The return value of launchEarmark() becomes the exit code, and the pattern
  // is matched against the child's stderr, hence the escaped brackets.
  EXPECT_EXIT(
      {
        setenv("PULSE_SERVER", "unix:/nonexistent/earmark/native", 1);
        earmark::setAlertPresenter(std::make_shared<PrintingPresenter>());
        std::exit(launchEarmark(application()));
      },
      ::testing::ExitedWithCode(1),
      "alert \\[OK\\] Service failed to create.\nThe audio server \\(PulseAudio or PipeWire\\) was "
      "not reachable.");
}

}  // namespace
}  // namespace shelltest
