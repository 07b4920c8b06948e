// Hand-offs to the desktop that fail reach the user as alerts naming the target.
#include "app_fixture.h"

#include "DesktopHandOff.h"
#include "Tool.h"
#include "test_env.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace shelltest {
namespace {

namespace fs = std::filesystem;

// xdg-open is replaced by a script that exits 3 ("no program for it"), as the
// real one does on a desktop without a browser or file manager: the real one
// would start whatever this machine has.
class FailingDesktop : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    const std::string bin = earmark::test::caseDir() + "/bin";
    fs::create_directories(bin);
    std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nexit 3\n";
    fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
    m_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin + ":" + m_path).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", m_path.c_str(), 1);
    ShellTest::TearDown();
  }
  // Runs events until an alert was shown or the watch time is over.
  void waitForAlert(size_t count) {
    QElapsedTimer t;
    t.start();
    while (alerts->shown().size() < count && t.elapsed() < 5000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  std::string m_path;
};

TEST_F(FailingDesktop, HelpRevealAndOpenFolderNameWhatCouldNotBeOpened) {
  MainControl control(&delegate);  // no interface: the capture engine stays off
  const std::string page = Tool::exePath() + "/help/index.html";
  ASSERT_TRUE(fs::exists(page));
  control.openHelp();
  waitForAlert(1);
  ASSERT_EQ(alerts->shown().size(), 1u);
  EXPECT_EQ(alerts->shown()[0].text, handOffFailureText(HandOffKind::HelpPage, page));
  EXPECT_NE(alerts->shown()[0].text.find(page), std::string::npos) << "the alert names the page";
  EXPECT_EQ(alerts->shown()[0].buttons, std::vector<std::string>{"OK"});

  // Reveal falls back to xdg-open on the folder when no file manager is on the bus.
  const std::string take = earmark::test::caseDir() + "/take.m4a";
  std::ofstream(take) << "x";
  EXPECT_TRUE(handOff(HandOffKind::RevealFile, take));
  waitForAlert(2);
  ASSERT_EQ(alerts->shown().size(), 2u);
  EXPECT_NE(alerts->shown()[1].text.find(take), std::string::npos);

  EXPECT_TRUE(handOff(HandOffKind::PlayFile, take));
  waitForAlert(3);
  ASSERT_EQ(alerts->shown().size(), 3u);
  EXPECT_EQ(alerts->shown()[2].text, handOffFailureText(HandOffKind::PlayFile, take));

  EXPECT_FALSE(handOff(HandOffKind::PlayFile, take + ".gone"))
      << "refused at once: the caller says why";
}

}  // namespace
}  // namespace shelltest
