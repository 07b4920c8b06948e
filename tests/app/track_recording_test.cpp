// One file per track: a test media player on the private session bus plays
// tracks of one continuous sine (each at its own level) and announces them;
// the recording is split where each track is heard, each file named after its
// track and tagged, checked by decoding and probing with the ffmpeg programs.
#include "app_fixture.h"

#include "ApplicationsController.h"
#include "RecordBinController.h"
#include "engine_test_support.h"
#include "fileItem.h"
#include "test_env.h"
#include "tiny_png.h"

#include <QCoreApplication>

#include <signal.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>

namespace shelltest {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The rate the files are decoded to for checking. Sample counts turn into seconds by dividing by
// it, and times into sample positions by multiplying, so a helper given a different rate would
// shift the lengths, levels and frequencies measured here.
constexpr uint32_t kRate = 44100;

// Turns the Qt event loop for a fixed time instead of sleeping, so the application's timers and
// queued calls go on running meanwhile. A steady clock sets the end, so a change of the wall clock
// can't stretch or cut the wait.
void runEvents(double seconds) {
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// ffprobe's "key=value" lines for the file's tags and streams.
std::string probe(const std::string& file) {
  // The wrapper-free output gives bare lines such as "TAG:title=First" and
  // "DISPOSITION:attached_pic=1", which the tests search for as text. The closing nullptr marks
  // the end of the arguments.
  const char* argv[] = {"ffprobe",
                        "-v",
                        "error",
                        "-show_entries",
                        "format_tags=title,artist,album,track:stream=codec_type:stream_disposition="
                        "attached_pic",
                        "-of",
                        "default=noprint_wrappers=1",
                        file.c_str(),
                        nullptr};
  std::string out;
  // The result of the run is not looked at: output without the expected lines shows up in the
  // callers as a tag that isn't found, with the text printed beside it.
  earmark::test::runCommand(argv, &out);
  return out;
}

// The level of the sine from `from` to `to` seconds (its amplitude).
double level(const std::vector<float>& s, double from, double to) {
  // The inner max keeps a negative time from becoming a huge unsigned index, and the outer min
  // holds the position inside the samples. At 0.1 s the slice starts at sample 4410. `from` must
  // not lie after `to`.
  const size_t a = std::min(s.size(), size_t(std::max(0.0, from) * kRate));
  const size_t b = std::min(s.size(), size_t(std::max(0.0, to) * kRate));
  return earmark::test::rms(std::vector<float>(s.begin() + long(a), s.begin() + long(b)));
}

// The files of the three tracks both kinds of player play.
const std::vector<std::string> kThreeTrackNames = {"Lead - Intro.flac", "Alpha - First.flac",
                                                   "Beta - Second.flac"};

// Keeps the order of the files, so comparing the result with a list of names checks the order of
// the tracks as well as their names.
std::vector<std::string> fileNames(const std::vector<fileItem>& files) {
  std::vector<std::string> names;
  for (const fileItem& f : files) names.push_back(f.mFileName);
  return names;
}

// Runs the application against players installed for the test. A test adds its players, records
// them, waits for their end and then reads the files listed in the recordings bin.
class TrackRecordingTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    control = start();
    ASSERT_TRUE(control->applications().serviceRunning());
    // Two seconds suits the short test tracks: those of 3 and 4 s get files of their own, while
    // the 1 s track of the short-track test is joined to the one before it.
    control->applications().core().setMinTrackSeconds(2.0);
  }
  void TearDown() override {
    // The application goes first, so it is no longer there to react when the players are killed.
    // Players that a failed test left running are found by the full path of their own executable,
    // so other programs are not signalled.
    control.reset();
    for (const std::string& program : programs)
      for (const earmark::ProcessInfo& p : earmark::ProcProcessList().running())
        if (p.executable == program) kill(p.pid, SIGTERM);
    ShellTest::TearDown();
  }

  // Adds a player (its own executable) in the format with "File per Track" on; its row.
  int addPlayer(const std::string& name, const std::string& format, const std::string& args) {
    // Installs the same player program under the given name, which lets two players run as
    // separate applications. The path is remembered because TearDown finds the processes by it.
    const std::string exe = earmark::test::installProgram(MPRIS_PLAYER_PROGRAM, name);
    programs.push_back(exe);
    const std::string entry =
        earmark::test::writeDesktopEntry(name, "\"" + exe + "\" --name " + name + " " + args);
    EXPECT_TRUE(control->applications().addAppItem(entry));
    // Takes the item just added to be the last in the list. The returned row is what the other
    // helpers use to reach it.
    const int row = int(control->applications().appItems().size()) - 1;
    item(row).m_itemFormat = format;
    item(row).m_strGuid.clear();
    item(row).m_bOneFilePerTrack = true;
    control->applications().reloadAppList();
    return row;
  }
  // Looks the row up again on each call, so the conditions polled by the waits read the item's
  // present state and hold no reference across a change of the list.
  appItem& item(int row) { return *control->applications().appItems()[size_t(row)]; }

  // Starts the player and waits for its item to be loaded before recording. An ASSERT in a helper
  // leaves only the helper, so after a failure here the test body still goes on to its next line.
  void loadAndRecord(int row) {
    control->applications().selectAppRow(row);
    control->applications().clickLoad();
    ASSERT_TRUE(waitFor([&] { return item(row).statusBits() & kItemLoaded; }, 10));
    ASSERT_TRUE(waitFor(
        [&] {
          return pactl({"list", "sink-inputs"}).find("earmark-mpris-player") != std::string::npos;
        },
        10));
    // Selected again because other rows may have been chosen since, and the record click takes no
    // row of its own.
    control->applications().selectAppRow(row);
    control->applications().clickRecord_Pause();
    ASSERT_TRUE(waitFor([&] { return item(row).m_status == "Recording"; }, 10));
  }
  // Waits until the player ended and the recording's files are closed.
  void waitForTheEnd(int row, double seconds) {
    // `seconds` is an upper limit and not a length of play: the callers give 20 for players whose
    // tracks add up to about 10 s or less.
    ASSERT_TRUE(waitFor([&] { return !(item(row).statusBits() & kItemLoaded); }, seconds))
        << "the player ends";
    // Gives the application half a second of events to deal with the player's end before the stop
    // is clicked.
    runEvents(0.5);
    control->applications().selectAppRow(row);
    control->applications().clickStop();
    // The encoder's process id back at 0 and the enabled flag together mark the end of the take.
    // The files are decoded only after this, since a file still being written would come out
    // short.
    ASSERT_TRUE(waitFor([&] { return item(row).m_encodePID == 0 && item(row).m_bEnablePP; }, 15));
  }
  // The bin's files of the row's application, in order.
  std::vector<fileItem> filesOf(int row) {
    // Picks the entries by application name, which keeps the files of two players recorded at the
    // same time apart. The entries are copies, so later changes to the bin don't touch them.
    std::vector<fileItem> found;
    for (const fileItem& e : control->recordBin().fileItems())
      if (e.mAppName == item(row).m_name) found.push_back(e);
    return found;
  }
  // Serves the failure messages, where the names and lengths show at once which cut went wrong.
  std::string namesOf(const std::vector<fileItem>& files) {
    std::string names;
    for (const fileItem& f : files)
      names += "[" + f.mFileName + " " + std::to_string(f.mDbDuration) + " s] ";
    return names;
  }

  // Each file holds its track's level, cut within 100 ms of the change (the
  // middle track lasts `middleSeconds`), and the sine goes on across the files.
  void expectCutWhereHeard(const std::vector<fileItem>& files, const std::vector<double>& levels,
                           double middleSeconds) {
    // Has to stop here on a mismatch, because the loop indexes `levels` by the number of the file.
    ASSERT_EQ(files.size(), levels.size());
    std::vector<float> joined;
    for (size_t i = 0; i < files.size(); ++i) {
      const std::vector<float> audio = earmark::test::decodeFile(files[i].mFullFileName, kRate);
      const double seconds = double(audio.size()) / kRate;
      // Leaves out 0.1 s at both ends, so a cut that is off by the permitted 100 ms doesn't mix in
      // the neighbour's level. Levels 0.2 apart stay well clear of the 0.02 tolerance.
      EXPECT_NEAR(level(audio, 0.1, seconds - 0.1), levels[i], 0.02) << files[i].mFileName;
      if (i == 1) {
        // Only the middle track is bounded by a track change on both sides. The length of the
        // first and last files also depends on when recording began and ended.
        EXPECT_NEAR(seconds, middleSeconds, 0.1) << "the middle track's length";
      }
      joined.insert(joined.end(), audio.begin(), audio.end());
    }
    // Nothing lost or repeated at the cuts.
    const auto [begin, end] = earmark::test::soundSpan(joined);
    // Trims what lies before and after the sound, because silence has no phase to compare.
    const std::vector<float> sound(joined.begin() + long(begin), joined.begin() + long(end));
    // The change of level between tracks leaves the sine's phase alone, while samples dropped or
    // repeated at a cut would make it jump. The 440 Hz must match what the player plays when no
    // --freq is given.
    EXPECT_LT(earmark::test::largestPhaseJump(sound, kRate, 440.0, 441), 0.2);
  }

  std::unique_ptr<MainControl> control;
  std::vector<std::string> programs;
};

TEST_F(TrackRecordingTest, ThreeTracksGiveThreeTaggedFilesCutWhereEachIsHeard) {
  // A track is given as artist, title, album, seconds and level: "Alpha|First|Sines|4|0.4" becomes
  // "Alpha - First.flac", 4 s long at level 0.4, tagged with album Sines and, as the second track,
  // with number 2.
  const int row =
      addPlayer("player-three", "flac",
                "--track \"Lead|Intro|Sines|3|0.2\" --track \"Alpha|First|Sines|4|0.4\" "
                "--track \"Beta|Second|Sines|3|0.6\"");
  loadAndRecord(row);
  waitForTheEnd(row, 20);
  const std::vector<fileItem> files = filesOf(row);
  ASSERT_EQ(fileNames(files), kThreeTrackNames) << namesOf(files);
  const std::string tags = probe(files[1].mFullFileName);
  EXPECT_NE(tags.find("TAG:title=First"), std::string::npos) << tags;
  EXPECT_NE(tags.find("TAG:artist=Alpha"), std::string::npos) << tags;
  EXPECT_NE(tags.find("TAG:album=Sines"), std::string::npos) << tags;
  EXPECT_NE(tags.find("TAG:track=2"), std::string::npos) << tags;

  expectCutWhereHeard(files, {0.2, 0.4, 0.6}, 4.0);
}

// A player that is not on the session bus: its stream's title tells the tracks.
TEST_F(TrackRecordingTest, WithoutABusPlayerEachStreamTitleGivesAFile) {
  const int row = addPlayer("player-titles", "flac",
                            "--no-bus 1 --track \"Lead|Intro|S|3|0.2\" --track "
                            "\"Alpha|First|S|4|0.4\" --track \"Beta|Second|S|3|0.6\"");
  loadAndRecord(row);
  // Asked while the player is still on its first track, because the text quotes the current title.
  // After the wait for the end it would no longer be "Lead - Intro".
  const std::string tip = control->applications().core().trackSourceText(item(row));
  EXPECT_NE(tip.find("stream's title changes (now \"Lead - Intro\")"), std::string::npos) << tip;
  waitForTheEnd(row, 20);
  const std::vector<fileItem> files = filesOf(row);
  ASSERT_EQ(fileNames(files), kThreeTrackNames) << namesOf(files);
  const std::string tags = probe(files[2].mFullFileName);
  EXPECT_NE(tags.find("TAG:title=Second"), std::string::npos) << tags;
  EXPECT_NE(tags.find("TAG:artist=Beta"), std::string::npos) << tags;
  expectCutWhereHeard(files, {0.2, 0.4, 0.6}, 4.0);
}

TEST_F(TrackRecordingTest, ShortTrackJoinsTheOneBeforeAndAPauseIsLeftOut) {
  const int row = addPlayer("player-short", "flac",
                            "--track \"Lead|Intro|S|2|0.2\" --track \"Alpha|Long|S|3|0.4\" "
                            "--track \"Beta|Short|S|1|0.5\" --pause-before 4 --pause-for 2 "
                            "--track \"Gamma|After|S|3|0.6\"");
  // Set before recording starts, and in this test alone, whose last check expects the 2 s pause to
  // be missing from the files.
  item(row).m_bDeleteBackVoice = true;
  loadAndRecord(row);
  waitForTheEnd(row, 20);
  const std::vector<fileItem> files = filesOf(row);
  ASSERT_EQ(files.size(), 3u) << namesOf(files);
  EXPECT_EQ(files[1].mFileName, "Alpha - Long.flac");
  EXPECT_EQ(files[2].mFileName, "Gamma - After.flac");
  // Looks on the disk too, since a file of the short track could be left in the folder without
  // being listed in the bin.
  EXPECT_FALSE(fs::exists(fs::path(files[1].mPath) / "Beta - Short.flac"));
  const std::vector<float> joinedTrack = earmark::test::decodeFile(files[1].mFullFileName, kRate);
  // Alpha's 3 s and Beta's 1 s make 4 s. The stretch from 3.1 to 3.9 s is therefore Beta's part,
  // which the next check knows by its level of 0.5 against Alpha's 0.4.
  EXPECT_NEAR(double(joinedTrack.size()) / kRate, 4.0, 0.1) << "the short track joined";
  EXPECT_NEAR(level(joinedTrack, 3.1, 3.9), 0.5, 0.02);
  const std::vector<float> after = earmark::test::decodeFile(files[2].mFullFileName, kRate);
  EXPECT_NEAR(double(after.size()) / kRate, 3.0, 0.1) << "the pause is left out";
}

TEST_F(TrackRecordingTest, TwoPlayersAtOnceSplitByTheirOwnTracksWithCoversInMp3AndM4a) {
  const std::string cover = earmark::test::caseDir() + "/cover.png";
  // The temporary stream is closed at the end of this statement, so the picture is complete on
  // disk before a player is told of it.
  std::ofstream(cover, std::ios::binary)
      .write(reinterpret_cast<const char*>(earmark::test::kTinyPng),
             sizeof earmark::test::kTinyPng);
  // The two players change track at different times, after 2 s and 3 s, and play 440 and 660 Hz. A
  // split made by the other player's track, or sound from the wrong stream, would show in the
  // files.
  const int mp3 =
      addPlayer("player-mp3", "mp3",
                "--art " + cover + " --track \"One|Lead|A|2|0.3\" --track \"One|Cover|A|3|0.5\"");
  const int m4a = addPlayer("player-m4a", "m4a",
                            "--art " + cover +
                                " --freq 660 --track \"Two|Lead|B|3|0.3\" --track "
                                "\"Two|Cover|B|2.5|0.5\"");
  // Both are started before either is waited for, so that the recordings overlap.
  loadAndRecord(mp3);
  loadAndRecord(m4a);
  waitForTheEnd(mp3, 20);
  waitForTheEnd(m4a, 20);
  for (int row : {mp3, m4a}) {
    const std::vector<fileItem> files = filesOf(row);
    ASSERT_EQ(files.size(), 2u) << namesOf(files);
    const std::string artist = row == mp3 ? "One" : "Two";
    EXPECT_EQ(files[0].mFileName, artist + " - Lead." + files[0].mExtName);
    EXPECT_EQ(files[1].mFileName, artist + " - Cover." + files[1].mExtName);
    const std::string probed = probe(files[1].mFullFileName);
    EXPECT_NE(probed.find("TAG:title=Cover"), std::string::npos) << probed;
    EXPECT_NE(probed.find("DISPOSITION:attached_pic=1"), std::string::npos)
        << files[1].mFileName << ": " << probed;
    const std::vector<float> audio = earmark::test::decodeFile(files[1].mFullFileName, kRate);
    // The tolerance of 6.6 Hz is 1% of 660 and 1.5% of 440, far less than the 220 Hz between the
    // two players.
    EXPECT_NEAR(earmark::test::toneFrequency(audio, kRate), row == mp3 ? 440.0 : 660.0, 6.6);
  }
}

}  // namespace
}  // namespace shelltest
