// The schedule's core without a QApplication: the monitor driven by an
// injected clock, the archive, and the rule that a schedule never deletes a
// file it did not write. The recorder here is a stand-in that writes a small
// file (the real one needs the audio server; the window test uses it).
#include "MySchedule.h"
#include "OutputPath.h"

#include "PropertyList.h"
#include "ScheduleState.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// What the recorders of one test did, summed over all of them, since a schedule that starts again
// gets a new recorder. volume begins at -1, a value no test here stores, so a match shows that
// configure ran.
struct RecorderLog {
  int made = 0, started = 0, stopped = 0;
  std::vector<std::string> files;  // the file of each configure
  int failConfigure = 0;
  float volume = -1;
  std::string deviceName;
};

class StandInRecorder : public ScheduleRecorder {
 public:
  // Counted on construction, so a recorder whose configure fails counts too; the test for not
  // retrying relies on it.
  explicit StandInRecorder(RecorderLog& log) : m_log(log) { ++m_log.made; }
  int configure(uint32_t, const std::string& deviceName, uint32_t, float volume,
                const std::string& folder, const std::string& fileName,
                const AudioStreamBasicDescription&, std::string* error) override {
    m_log.volume = volume;
    m_log.deviceName = deviceName;
    // Fails before the path is listed or the file written, so files holds successful configures
    // only.
    if (m_log.failConfigure) {
      if (error) *error = "the input device could not be opened.";
      return m_log.failConfigure;
    }
    m_path = folder + "/" + fileName;
    m_log.files.push_back(m_path);
    // Truncates what was there. A file reads "recording" while its recorder runs and "recording
    // completed" after stop(), which lets the tests tell a replaced file from a finished one.
    std::ofstream(m_path) << "recording";
    return 0;
  }
  int start(std::string*) override {
    ++m_log.started;
    return 0;
  }
  void stop() override {
    ++m_log.stopped;
    std::ofstream(m_path, std::ios::app) << " completed";
  }

 private:
  RecorderLog& m_log;
  std::string m_path;
};

// A file that cannot be opened gives an empty string, so a missing take fails the comparison.
std::string contents(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

AudioStreamBasicDescription aac() {
  AudioStreamBasicDescription f{};
  f.mSampleRate = 44100;
  f.mFormatID = audioFourCC('a', 'a', 'c', ' ');
  f.mFramesPerPacket = 1024;
  f.mChannelsPerFrame = 2;
  return f;
}

class Schedule : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = earmark::test::caseDir() + "/takes";
    fs::create_directories(folder);
    factory = [this]() { return std::make_unique<StandInRecorder>(log); };
  }
  // A schedule made at t0 for [start, end], as the window's Add makes it.
  MySchedule& add(double start, double end, const std::string& name = "take.m4a") {
    MySchedule tmpl(t0, folder, name, 3, "earmark_in", 0xFFFFFFFF, 0.5f, aac());
    // The list holds pointers, so the reference returned below stays valid when more schedules are
    // added, until the list is cleared.
    list.push_back(tmpl.mutableCopy());
    list.back()->setStartDate(start);
    list.back()->setEndDate(end);
    return *list.back();
  }
  // One tick of the monitor at the given time. Nothing runs between ticks, so a test decides
  // exactly which moments the schedules see.
  std::vector<ScheduleFailure> tick(double now) { return monitorSchedule(list, now, factory); }

  const double t0 = 1798000000;  // a date in 2026
  std::string folder;
  RecorderLog log;
  ScheduleRecorderFactory factory;
  // Declared after log, so it is destroyed first: a schedule still recording then stops its
  // recorder, which writes to log.
  ScheduleList list;
};

TEST_F(Schedule, ArmsStartsAtTheFirstTickAtOrAfterTheStartAndStopsAtTheEnd) {
  MySchedule& s = add(t0 + 3600, t0 + 3900);
  tick(t0 + 0.2);
  EXPECT_TRUE(s.getWillRecord()) << "armed on the next tick";
  EXPECT_FALSE(s.getRecording());
  // A tenth of a second early, not even a recorder is made; the tick at 3600.1 makes and starts
  // it. The end counts at the exact moment: 3899.9 still records, 3900.0 stops.
  tick(t0 + 3599.9);
  EXPECT_EQ(log.made, 0);
  tick(t0 + 3600.1);
  EXPECT_TRUE(s.getRecording());
  EXPECT_EQ(log.started, 1);
  EXPECT_EQ(log.volume, 0.5f) << "the schedule applies the volume it stored";
  EXPECT_EQ(log.deviceName, "earmark_in");
  tick(t0 + 3899.9);
  EXPECT_EQ(log.stopped, 0);
  tick(t0 + 3900.0);
  EXPECT_EQ(log.stopped, 1);
  EXPECT_FALSE(s.getRecording());
  EXPECT_FALSE(s.getWillRecord());
  EXPECT_EQ(contents(folder + "/take.m4a"), "recording completed");
  for (int i = 1; i < 20; ++i) tick(t0 + 3900 + i);
  EXPECT_EQ(log.made, 1) << "a finished schedule stays finished";
}

// The start has passed as well, so a check of the start alone would record here; the passed end
// has to win.
TEST_F(Schedule, ScheduleWhoseEndHasPassedNeverRecords) {
  MySchedule& s = add(t0 - 600, t0 - 300);
  for (int i = 0; i < 10; ++i) tick(t0 + i * 0.2);
  EXPECT_EQ(log.made, 0);
  EXPECT_FALSE(s.getWillRecord());
}

// One tick both arms and starts it, unlike a schedule whose start is still ahead.
TEST_F(Schedule, StartInThePastAndEndInTheFutureStartsAtOnce) {
  MySchedule& s = add(t0 - 60, t0 + 60);
  tick(t0 + 0.2);
  EXPECT_TRUE(s.getRecording());
  EXPECT_EQ(log.started, 1);
}

TEST_F(Schedule, StartEqualToEndRecordsAboutOneTick) {
  add(t0 + 10, t0 + 10);
  // This tick arms the schedule while its end is still ahead. At 10.1 both dates have passed, yet
  // being armed it starts, and the next tick stops it.
  tick(t0 + 9.9);
  EXPECT_EQ(log.started, 0);
  tick(t0 + 10.1);
  EXPECT_EQ(log.started, 1);
  tick(t0 + 10.3);
  EXPECT_EQ(log.stopped, 1);
}

TEST_F(Schedule, UpdateOfARunningScheduleStopsItAndStartsAgainReplacingItsOwnFile) {
  MySchedule& s = add(t0, t0 + 60);
  tick(t0 + 0.2);
  ASSERT_TRUE(s.getRecording());
  // Takes effect without a tick: the recorder is stopped and the schedule armed again at once, but
  // recording waits for the tick after the new start.
  updateSchedule(s, t0 + 10, t0 + 120);
  EXPECT_EQ(log.stopped, 1) << "stopped, its file completed";
  EXPECT_FALSE(s.getRecording());
  EXPECT_TRUE(s.getWillRecord()) << "re-armed";
  EXPECT_EQ(contents(folder + "/take.m4a"), "recording completed");
  tick(t0 + 10.1);
  EXPECT_EQ(log.started, 2);
  ASSERT_EQ(log.files.size(), 2u);
  EXPECT_EQ(log.files[1], folder + "/take.m4a") << "the same file, replaced";
  // The word "completed" is gone: the second run wrote the file anew rather than adding to it.
  EXPECT_EQ(contents(folder + "/take.m4a"), "recording");
  EXPECT_FALSE(fs::exists(folder + "/take(1).m4a"));
}

TEST_F(Schedule, PathHoldingTheUsersLastTakeRecordsIntoANewName) {
  std::ofstream(folder + "/take.m4a") << "the user's take";
  add(t0, t0 + 1);
  tick(t0 + 0.2);
  ASSERT_EQ(log.files.size(), 1u);
  EXPECT_EQ(log.files[0], folder + "/take(1).m4a");
  EXPECT_EQ(contents(folder + "/take.m4a"), "the user's take");
  // A second schedule on the same path takes the next free name.
  tick(t0 + 1.0);
  // take.m4a is the user's and take(1).m4a the first schedule's, so the same requested name now
  // leads to take(2).m4a.
  add(t0 + 2, t0 + 3);
  tick(t0 + 2.1);
  ASSERT_EQ(log.files.size(), 2u);
  EXPECT_EQ(log.files[1], folder + "/take(2).m4a");
  EXPECT_EQ(contents(folder + "/take.m4a"), "the user's take");
  EXPECT_EQ(contents(folder + "/take(1).m4a"), "recording completed");
}

TEST_F(Schedule, UpdateAfterTheUserReplacedTheFileLeavesTheUsersFile) {
  MySchedule& s = add(t0, t0 + 1);
  tick(t0 + 0.2);
  tick(t0 + 1.0);
  ASSERT_EQ(log.stopped, 1);
  // Removed first, so that a new file stands at the old path. Having once written to that path
  // must not be enough for the schedule to replace what is there now.
  fs::remove(folder + "/take.m4a");
  std::ofstream(folder + "/take.m4a") << "a manual take over it";
  updateSchedule(s, t0 + 2, t0 + 3);
  tick(t0 + 2.1);
  ASSERT_EQ(log.files.size(), 2u);
  EXPECT_EQ(log.files[1], folder + "/take(1).m4a");
  EXPECT_EQ(contents(folder + "/take.m4a"), "a manual take over it");
}

TEST_F(Schedule, RestartFromTheFileClearsTheFlagsAndKeepsEveryField) {
  MySchedule& s = add(t0 - 5, t0 + 3600);
  tick(t0);
  ASSERT_TRUE(s.getRecording());
  const std::string file = earmark::test::caseDir() + "/schedule.arch";
  // Saved while recording, so the flags are set in memory and the file must still hold them
  // cleared.
  ASSERT_TRUE(writeScheduleFile(file, list));
  const auto root = readPlistFile(file);
  ASSERT_TRUE(root && root->isArray() && root->array().size() == 1u);
  const PlistValue& item = root->array()[0];
  // The defaults are the opposite of what is expected, so a missing key fails the check instead of
  // passing as false or 0.
  EXPECT_FALSE(item["schedule_recording"].toBool(true));
  EXPECT_FALSE(item["schedule_willRec"].toBool(true));
  EXPECT_EQ(item["schedule_rec"].toInteger(-1), 0);
  // Read as a signed 32-bit number, this would come back as -1.
  EXPECT_EQ(item["schedule_src"].toInteger(), 0xFFFFFFFF) << "stays unsigned";
  list.clear();  // quit: the recording is stopped and its file completed
  EXPECT_EQ(log.stopped, 1);

  ScheduleList restored = readScheduleFile(file);
  ASSERT_EQ(restored.size(), 1u);
  MySchedule& r = *restored[0];
  EXPECT_FALSE(r.getRecording());
  EXPECT_FALSE(r.getWillRecord());
  EXPECT_EQ(r.recorder(), nullptr);
  EXPECT_NEAR(r.getDate(true), t0 - 5, 1e-5);
  EXPECT_NEAR(r.getDate(false), t0 + 3600, 1e-5);
  EXPECT_EQ(r.saveFolder(), folder);
  EXPECT_EQ(r.fileName(), "take.m4a");
  EXPECT_EQ(r.device(), 3u);
  EXPECT_EQ(r.deviceName(), "earmark_in");
  EXPECT_EQ(r.dataSource(), 0xFFFFFFFFu);
  EXPECT_EQ(r.volume(), 0.5f);
  EXPECT_TRUE(r.streamDescription() == MyCoreAudioStreamDescription(aac()));

  // Armed again and recording at once; the earlier run's file is kept.
  monitorSchedule(restored, t0 + 10, factory);
  EXPECT_TRUE(r.getRecording());
  // The restored schedule no longer counts take.m4a as its own, so the next free name is used.
  EXPECT_EQ(log.files.back(), folder + "/take(1).m4a");
  EXPECT_EQ(contents(folder + "/take.m4a"), "recording completed");
}

// The recording mark without a recorder is what the ticks before the end find, and they neither
// try again nor report again. The tick at the end clears both flags.
TEST_F(Schedule, ARecorderThatFailsIsReportedAndNotRetried) {
  log.failConfigure = -3;
  MySchedule& s = add(t0, t0 + 2);
  const auto failures = tick(t0 + 0.2);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].status, -3);
  EXPECT_EQ(failures[0].error, "the input device could not be opened.");
  EXPECT_EQ(failures[0].startDate, t0);
  EXPECT_TRUE(s.getRecording()) << "stays marked";
  EXPECT_EQ(s.recorder(), nullptr);
  EXPECT_TRUE(tick(t0 + 0.4).empty());
  EXPECT_EQ(log.made, 1) << "not retried";
  tick(t0 + 2.0);
  EXPECT_FALSE(s.getRecording());
  EXPECT_FALSE(s.getWillRecord());
}

// Three ways to fail: no file, a plist broken off before its closing tags, and a well-formed plist
// whose item is a string rather than a schedule.
TEST(ScheduleFile, MissingOrUnreadableGivesAnEmptyList) {
  EXPECT_TRUE(readScheduleFile(earmark::test::caseDir() + "/none.arch").empty());
  const std::string bad = earmark::test::caseDir() + "/bad.arch";
  ASSERT_TRUE(writeFileAtomically(bad, "<plist><dict>"));
  EXPECT_TRUE(readScheduleFile(bad).empty());
  ASSERT_TRUE(writePlistFile(bad, PlistValue(PlistValue::Array{PlistValue("not a schedule")})));
  EXPECT_TRUE(readScheduleFile(bad).empty());
}

// 31 December 2026 at the given local time.
std::time_t newYearsEve(int hour, int minute, int second) {
  std::tm local{};
  local.tm_year = 2026 - 1900;
  local.tm_mon = 11;
  local.tm_mday = 31;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  // Lets mktime work out daylight saving itself. The result is local time, so the expected texts
  // hold in whatever zone the test runs.
  local.tm_isdst = -1;
  return std::mktime(&local);
}

TEST(TakeName, DefaultTakesCarryTheirLocalDateAndTime) {
  const std::time_t when = newYearsEve(7, 5, 9);
  EXPECT_EQ(outputpath::datedTakeName("audio recording", when),
            "audio recording 2026-12-31 07-05-09");
  // Only the last extension is cut ("a.b.flac" gives "a.b"), and a leading dot does not begin one.
  const std::pair<const char*, const char*> stems[] = {
      {"audio recording.m4a", "audio recording"},
      {"audio recording 2026-12-31 07-05-09.wav", "audio recording 2026-12-31 07-05-09"},
      {"take", "take"},
      {".hidden", ".hidden"},
      {"a.b.flac", "a.b"}};
  for (auto [name, stem] : stems) EXPECT_EQ(outputpath::stemOf(name), stem) << name;
}

TEST_F(Schedule, StateNamesTheRecordingElseTheNextArmed) {
  EXPECT_EQ(scheduleState(list, t0).kind, ScheduleState::Kind::None);
  add(t0 + 7200, t0 + 9000);
  // Added second but starting first (60 s against 7200 s), so the choice must go by start time,
  // not by place in the list.
  MySchedule& sooner = add(t0 + 60, t0 + 120);
  ScheduleState state = scheduleState(list, t0);
  EXPECT_EQ(state.kind, ScheduleState::Kind::Armed);
  EXPECT_EQ(state.schedule, &sooner);
  // The end is written relative to the start, not to now, so it carries a date only when the
  // recording runs into another day.
  EXPECT_EQ(state.text, "Scheduled " + scheduleTimeText(t0 + 60, t0) + "–" +
                            scheduleTimeText(t0 + 120, t0 + 60));
  tick(t0 + 61);
  state = scheduleState(list, t0 + 61);
  EXPECT_EQ(state.kind, ScheduleState::Kind::Recording);
  EXPECT_EQ(state.text, "Recording until " + scheduleTimeText(t0 + 120, t0 + 61));
}

// The second argument is the moment compared with. One hour after 17:00 is the same day, so no
// date; 17:00 plus 8 hours is 01:00 on 1 January, so the date appears, with the new year.
TEST(ScheduleState, TimesCarryTheDateOnlyOnAnotherDay) {
  const double five = double(newYearsEve(17, 0, 0));
  EXPECT_EQ(scheduleTimeText(five, five + 3600), "17:00");
  EXPECT_EQ(scheduleTimeText(five + 8 * 3600, five), "2027-01-01 01:00") << "past midnight";
}

}  // namespace
