/*
 * Checks the calls that hand a file or URL to the desktop. One test expects plain refusals, where
 * the call itself returns false. The fixture tests put a scripted xdg-open on PATH instead: there
 * the call returns true, and a failure shows up later as an alert. Since that outcome arrives
 * while Qt events run, each of them pumps the event loop before it looks at the alerts.
 */
#include "Workspace.h"
#include "Alert.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Refusals only: a successful reveal or open would start a desktop program.
TEST(Workspace, RefusesMissingPathsAndForeignSchemes) {
  const std::string missing = earmark::test::caseDir() + "/no-such-file.wav";
  EXPECT_FALSE(earmark::revealInFileManager(missing));
  EXPECT_FALSE(earmark::revealInFileManager(""));
  EXPECT_FALSE(earmark::openWithDefaultApplication(missing));
  EXPECT_FALSE(earmark::openURL("javascript:alert(1)"));
  EXPECT_FALSE(earmark::openURL("smb://host/share"));
  EXPECT_FALSE(earmark::openURL(""));
}

// The desktop's opener is replaced by a script on PATH that exits as told: the
// real xdg-open would start whatever browser this machine has.
class HandOff : public ::testing::Test {
 protected:
  void SetUp() override {
    // Static because QCoreApplication keeps a reference to argc and the argv pointer for as long
    // as it lives.
    static int argc = 1;
    static char name[] = "workspace_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) m_app = std::make_unique<QCoreApplication>(argc, argv);
    m_bin = earmark::test::caseDir() + "/bin";
    fs::create_directories(m_bin);
    m_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // Replaces the whole PATH rather than extending it, so a test that writes no script has no
    // opener to find.
    setenv("PATH", m_bin.c_str(), 1);
  }
  void TearDown() override { setenv("PATH", m_path.c_str(), 1); }

  // An xdg-open that records its argument, waits `seconds` and exits with `code`.
  void opener(int code, double seconds = 0) {
    const std::string script = m_bin + "/xdg-open";
    // The script inherits the fixture's PATH, where sleep does not exist, so it sets a system one
    // first. The stream is a temporary and closes at the end of the statement, before the file is
    // made executable and run.
    std::ofstream(script) << "#!/bin/sh\nPATH=/usr/bin:/bin\nprintf '%s' \"$1\" > '" << m_bin
                          << "/arg'\nsleep " << seconds << "\nexit " << code << "\n";
    fs::permissions(script, fs::perms::owner_all);
  }
  std::string argument() const {
    std::ifstream in(m_bin + "/arg");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void runEvents(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }

  std::shared_ptr<earmark::ScriptedAlertPresenter> alerts =
      std::make_shared<earmark::ScriptedAlertPresenter>();
  // Must stay below alerts: members are initialized in declaration order, and this one takes the
  // presenter.
  earmark::ScopedAlertPresenter scope{alerts};
  std::string m_bin, m_path;
  std::unique_ptr<QCoreApplication> m_app;
};

TEST_F(HandOff, AFailingOpenerIsAlertedWithTheGivenText) {
  const std::string page = earmark::test::caseDir() + "/index.html";
  std::ofstream(page) << "<p>help</p>";
  struct Case {
    int exitCode;
    bool alerted;
  };
  // 3: no program for the target; 4: the program failed; 0: handed off.
  for (Case c : {Case{3, true}, Case{4, true}, Case{0, false}}) {
    // A new presenter for each case, so that the expected count of 0 or 1 does not include alerts
    // from the case before.
    alerts = std::make_shared<earmark::ScriptedAlertPresenter>();
    earmark::ScopedAlertPresenter local(alerts);
    opener(c.exitCode);
    ASSERT_TRUE(earmark::openWithDefaultApplication(page, "no page " + page)) << c.exitCode;
    runEvents(1500);
    EXPECT_EQ(argument(), page) << "the path is the one argument";
    ASSERT_EQ(alerts->shown().size(), c.alerted ? 1u : 0u) << c.exitCode;
    if (c.alerted) {
      EXPECT_EQ(alerts->shown()[0].text, "no page " + page);
    }
  }
}

TEST_F(HandOff, NoOpenerAtAllIsAlerted) {
  ASSERT_TRUE(earmark::openURL("https://example.org/", "no browser"));
  runEvents(1000);
  ASSERT_EQ(alerts->shown().size(), 1u);
  EXPECT_EQ(alerts->shown()[0].text, "no browser");
}

TEST_F(HandOff, AnOpenerStillRunningAfterTheWatchIsLeftAlone) {
  // The script fails one second after the watch ends, and the events run for two seconds past it,
  // so the failure does happen within the test.
  opener(4, earmark::kHandOffWatchMs / 1000.0 + 1.0);
  ASSERT_TRUE(earmark::openURL("https://example.org/", "no browser"));
  runEvents(earmark::kHandOffWatchMs + 2000);
  EXPECT_TRUE(alerts->shown().empty()) << "a late failure is no longer the user's concern";
}

}  // namespace
