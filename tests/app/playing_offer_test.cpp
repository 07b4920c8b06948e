// "Add Application…" offers what plays: two test applications (different
// executables) started outside Earmark on the private audio server, one with
// a desktop entry of its own; the chosen one is added and records its tone.
#include "app_fixture.h"

#include "ApplicationsController.h"
#include "DialogRunner.h"
#include "PlayingAppsDialog.h"
#include "RecordBinController.h"
#include "engine_test_support.h"
#include "fileItem.h"
#include "test_env.h"

#include <QCoreApplication>
#include <QListWidget>
#include <QPushButton>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

// Each test starts tone players as child processes, then drives the dialog that addApp opens
// through a callback and checks the rows the controller holds afterwards. The child pids live in
// the fixture, so its teardown can end players a test leaves running. What the dialog offers
// follows the audio server with a delay, so the tests poll it with waitFor instead of reading it
// once.
extern char** environ;

namespace shelltest {
namespace {

namespace fs = std::filesystem;

// Starts a program as the user would, outside Earmark; argv[0] is the
// name its stream gives the server (application.name).
pid_t startPlaying(const std::string& exe, const std::vector<std::string>& args) {
  // The pointers borrow the strings in args, which outlive the spawn call; the list must end with
  // a null pointer.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // The program run is exe, whatever args[0] says, so alpha can run from its installed path under
  // the name "Alpha Tone". A failed spawn gives -1, which TearDown skips.
  if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// Reads the offer afresh on each call, so a waitFor condition built on it sees streams come and
// go.
std::vector<std::string> offeredNames(const PlayingAppsDialog& dialog) {
  std::vector<std::string> names;
  for (const playingApp& app : dialog.offer()) names.push_back(app.name);
  return names;
}

bool offers(const PlayingAppsDialog& dialog, const std::string& name) {
  const std::vector<std::string> names = offeredNames(dialog);
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Brackets keep names with spaces apart in failure messages: "[Alpha Tone][Beta Player]".
std::string joined(const std::vector<std::string>& names) {
  std::string all;
  for (const std::string& n : names) all += "[" + n + "]";
  return all;
}

class PlayingOfferTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    alphaExe = earmark::test::installProgram(earmark::test::toneAlphaProgram(), "alpha-offer");
    betaExe = earmark::test::installProgram(earmark::test::toneBetaProgram(), "beta-offer");
    // Beta has a desktop entry in the user's applications folder; alpha none.
    const fs::path apps = fs::path(std::getenv("XDG_DATA_HOME")) / "applications";
    fs::create_directories(apps);
    betaEntry = (apps / "earmark-test-beta-player.desktop").string();
    // The temporary stream closes at the end of this statement, so the entry is complete on disk
    // before the controller starts. The quotes in Exec keep a path with spaces as one word.
    std::ofstream(betaEntry) << "[Desktop Entry]\nType=Application\nName=Beta Player\nExec=\""
                             << betaExe << "\" --seconds 60\n";
    control = start();
    ASSERT_TRUE(control->applications().serviceRunning());
  }
  void TearDown() override {
    control.reset();
    // The check for a positive pid matters: kill with -1 would signal every process this user may
    // signal. waitpid reaps the child so no zombie is left.
    for (pid_t pid : {alpha, beta})
      if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
      }
    ShellTest::TearDown();
  }

  // Runs "Add Application…" with the dialog driven by `answer`.
  void addApplication(const std::function<void(PlayingAppsDialog&)>& answer) {
    // The script holds one answer, so none remaining after addApp proves that the dialog really
    // opened. The cast is unchecked: the dialog must be a PlayingAppsDialog.
    earmark::ScopedDialogScript script(
        {[&](QDialog& dialog) { answer(static_cast<PlayingAppsDialog&>(dialog)); }});
    control->applications().addApp();
    EXPECT_EQ(script.remaining(), 0u);
  }
  static void choose(PlayingAppsDialog& dialog, const std::string& name) {
    ASSERT_TRUE(dialog.selectByName(name)) << joined(offeredNames(dialog));
    dialog.findChild<QPushButton*>("m_btnAddPlaying")->click();
  }

  std::unique_ptr<MainControl> control;
  std::string alphaExe, betaExe, betaEntry;
  // -1 means no child to end; a test that reaps a player itself must set its pid back to -1.
  pid_t alpha = -1, beta = -1;
};

TEST_F(PlayingOfferTest, BothPlayingAreOfferedByNameAndTheChosenOneRecordsItsOwnTone) {
  alpha = startPlaying(alphaExe, {"Alpha Tone", "--freq", "440", "--seconds", "60"});
  // Beta passes its own path as argv[0], so the name "Beta Player" can only come from its desktop
  // entry.
  beta = startPlaying(betaExe, {betaExe, "--freq", "660", "--seconds", "60"});
  ASSERT_GT(alpha, 0);
  ASSERT_GT(beta, 0);

  addApplication([&](PlayingAppsDialog& dialog) {
    EXPECT_TRUE(
        waitFor([&] { return offers(dialog, "Alpha Tone") && offers(dialog, "Beta Player"); }, 10))
        << "offered: " << joined(offeredNames(dialog));
    EXPECT_FALSE(offers(dialog, "Earmark")) << "Earmark's own streams are left out";
    choose(dialog, "Alpha Tone");
  });
  ASSERT_EQ(control->applications().appItems().size(), 1u);
  appItem& row = *control->applications().appItems()[0];
  EXPECT_EQ(row.m_bundlePath, alphaExe) << "no entry matches: its program is added";
  // Already playing when added: the row says so at once.
  EXPECT_TRUE(waitFor([&] { return (row.statusBits() & kItemPlaying) != 0; }, 5))
      << "status " << row.m_status;

  control->applications().selectAppRow(0);
  control->applications().clickRecord_Pause();
  ASSERT_TRUE(waitFor([&] { return row.m_status == "Recording"; }, 10));
  ASSERT_TRUE(waitFor([&] { return !control->recordBin().fileItems().empty(); }, 5));
  // The condition is never true, so this records for three seconds while the event loop keeps
  // running.
  waitFor([] { return false; }, 3.0);
  control->applications().clickStop();
  // Waits until the file is no longer marked as recording and the row has no encoder process, so
  // the decoding below reads a finished file.
  ASSERT_TRUE(waitFor(
      [&] {
        const auto& bin = control->recordBin().fileItems();
        return !bin.empty() && !bin.back().mRecording && row.m_encodePID == 0;
      },
      15));
  const std::vector<float> audio =
      earmark::test::decodeFile(control->recordBin().fileItems().back().mFullFileName, 44100);
  // The tolerance is 1% of 440 Hz, so 435.6 to 444.4 passes and beta's 660 fails.
  EXPECT_NEAR(earmark::test::toneFrequency(audio, 44100), 440.0, 4.4);
  // A hundredth of the power means beta's tone must lie at least 20 dB below alpha's.
  EXPECT_LT(earmark::test::tonePower(audio, 44100, 660.0),
            earmark::test::tonePower(audio, 44100, 440.0) / 100)
      << "beta, which plays beside it, is not in alpha's file";

  // The other one is added as its desktop entry; a second row of a program
  // already listed is refused as before.
  addApplication([&](PlayingAppsDialog& dialog) {
    ASSERT_TRUE(waitFor([&] { return offers(dialog, "Beta Player"); }, 10));
    choose(dialog, "Beta Player");
  });
  ASSERT_EQ(control->applications().appItems().size(), 2u);
  EXPECT_EQ(control->applications().appItems()[1]->m_bundlePath, betaEntry);
  EXPECT_EQ(control->applications().appItems()[1]->m_name, "Beta Player");
  addApplication([&](PlayingAppsDialog& dialog) {
    ASSERT_TRUE(waitFor([&] { return offers(dialog, "Alpha Tone"); }, 10));
    choose(dialog, "Alpha Tone");
  });
  EXPECT_EQ(control->applications().appItems().size(), 2u);
  // One alert in the whole test also shows that the two successful additions raised none.
  EXPECT_EQ(alerts->shown().size(), 1u) << "the user is told it is listed already";
}

TEST_F(PlayingOfferTest, AStreamThatEndsDropsOutOfTheOpenOffer) {
  alpha = startPlaying(alphaExe, {"Alpha Tone", "--freq", "440", "--seconds", "60"});
  addApplication([&](PlayingAppsDialog& dialog) {
    ASSERT_TRUE(waitFor([&] { return offers(dialog, "Alpha Tone"); }, 10));
    EXPECT_FALSE(offers(dialog, "Beta Player"));
    // One that starts while the offer is open joins it.
    beta = startPlaying(betaExe, {betaExe, "--freq", "660", "--seconds", "60"});
    EXPECT_TRUE(waitFor([&] { return offers(dialog, "Beta Player"); }, 10))
        << joined(offeredNames(dialog));
    kill(alpha, SIGTERM);
    waitpid(alpha, nullptr, 0);
    // Already reaped, so the pid may be reused; clearing it keeps TearDown from signalling a
    // stranger.
    alpha = -1;
    EXPECT_TRUE(waitFor([&] { return !offers(dialog, "Alpha Tone"); }, 10))
        << joined(offeredNames(dialog));
    EXPECT_TRUE(offers(dialog, "Beta Player"));
    kill(beta, SIGTERM);
    waitpid(beta, nullptr, 0);
    beta = -1;
    EXPECT_TRUE(waitFor([&] { return dialog.offer().empty(); }, 10));
    // isVisibleTo asks about the label relative to the dialog, so the answer does not depend on
    // the dialog itself being on screen.
    EXPECT_TRUE(dialog.findChild<QWidget*>("m_stcNothingPlaying")->isVisibleTo(&dialog))
        << "the dialog says nothing plays";
    // Closes the dialog with nothing chosen, so the list must still be empty below.
    dialog.reject();
  });
  EXPECT_TRUE(control->applications().appItems().empty());
}

}  // namespace
}  // namespace shelltest
