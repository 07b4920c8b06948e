// Application recording's core without a window or an audio server: the
// encoders' open, close and failure bookkeeping, the launch's refusals, the
// output files, the record bin's rows and the quit order. The core runs on a
// region of its own (no engine), and its host is a queue of main-thread calls
// that the test runs, as the window's event loop would.
#include "JxAudioEngine.h"
#include "ProcessList.h"
#include "Tool.h"
#include "appRecordingCore.h"
#include "bufferManager.h"
#include "encoderFailure.h"
#include "outputFile.h"
#include "test_env.h"
#include "wav_file.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

namespace {

namespace fs = std::filesystem;

struct Host : appRecordingHost {
  std::mutex lock;
  std::deque<std::function<void()>> posted;
  std::function<void()> onEvents;  // what "the main thread" does when it runs
  int listChanges = 0, binChanges = 0, eventRuns = 0;
  std::vector<std::string> alerts;

  void postToMainThread(std::function<void()> call) override {
    std::lock_guard<std::mutex> guard(lock);
    posted.push_back(std::move(call));
  }
  void runMainThreadEvents(int) override {
    ++eventRuns;
    std::deque<std::function<void()>> calls;
    {
      std::lock_guard<std::mutex> guard(lock);
      calls.swap(posted);
    }
    for (auto& call : calls) call();
    if (onEvents) onEvents();
  }
  void appListChanged() override { ++listChanges; }
  void recordBinChanged() override { ++binChanges; }
  void alert(const std::string& text) override { alerts.push_back(text); }
  void recordingFailed(const std::string& file, bool serverLost, const std::string&) override {
    failedFiles.push_back(file);
    failedByServerLoss.push_back(serverLost);
  }
  std::vector<std::string> failedFiles;
  std::vector<bool> failedByServerLoss;
};

// Signals are recorded, never sent (the encoder IDs here are no processes).
class RecordedSignals : public earmark::ProcessList {
 public:
  mutable std::vector<std::pair<pid_t, int>> sent;
  std::vector<earmark::ProcessInfo> running() const override { return {}; }
  int sendSignal(pid_t pid, int signal) const override {
    sent.emplace_back(pid, signal);
    return 0;
  }
};

class Core : public ::testing::Test {
 protected:
  void SetUp() override {
    Tool::setExePath(earmark::test::appDir());
    auto list = std::make_unique<RecordedSignals>();
    signals = list.get();
    previous = earmark::setProcessList(std::move(list));
    core.loadFormats();
    core.createPipeline(region.get());
    item = std::make_shared<appItem>("/apps/tone", "mp3", "");
    item->m_name = "Tone";
    item->m_pathID = kPath;
    core.addItem(item);
    folder = earmark::test::caseDir() + "/out";
    fs::create_directories(folder);
    core.setOutputFolder(folder);
  }
  void TearDown() override {
    core.release();
    earmark::setProcessList(std::move(previous));
    Tool::setExePath("");
  }

  // The item records with a launched encoder and its entry in the bin.
  fileItem& recording() {
    item->setStatusBits(kItemLoaded | kItemRecording);
    item->m_itemStatus = kStatusRecording;
    item->setEncoderStatus(kEncoderLaunched);
    auto entry = std::make_unique<fileItem>(folder, "", "mp3", item->m_name, kPath);
    entry->mRecording = true;
    fileItem& kept = *entry;
    core.bin().add(std::move(entry));
    return kept;
  }
  fileItem entry(size_t row) { return core.bin().entries().at(row); }

  static constexpr uint32_t kPath = 7;
  std::unique_ptr<unsigned char[]> region{new unsigned char[JX_AUDIO_SHARE_MEMORY_SIZE]()};
  Host host;
  appRecordingCore core{&host};
  std::shared_ptr<appItem> item;
  std::string folder;
  RecordedSignals* signals = nullptr;
  std::unique_ptr<earmark::ProcessList> previous;
};

TEST_F(Core, OpenListsTheEncoderAndItsCloseEndsTheEntryAndFreesTheItem) {
  recording();
  core.openEncoder(kPath, 501, 0);
  EXPECT_EQ(entry(0).mEncodePID, 501u);
  EXPECT_EQ(item->m_encodePID, 501u);
  EXPECT_EQ(core.recorder()->active().encodeCount(), 1u);
  EXPECT_FALSE(core.buffers()->getStopEncode(kPath)) << "recording: not told to stop";

  core.closeEncoder(kPath, 502, 0);
  EXPECT_TRUE(entry(0).mRecording) << "another encoder's close leaves the entry recording";
  EXPECT_EQ(core.recorder()->active().encodeCount(), 1u);

  item->m_bEnablePP = false;
  item->setStatusBits(item->statusBits() | kItemPaused);
  item->m_bStopAsked = true;
  core.closeEncoder(kPath, 501, 0);
  EXPECT_FALSE(entry(0).mRecording);
  EXPECT_EQ(entry(0).mPathID, 0u);
  EXPECT_EQ(entry(0).mEncodePID, 0u);
  EXPECT_EQ(core.recorder()->active().encodeCount(), 0u);
  EXPECT_TRUE(item->m_bEnablePP) << "Record is enabled again";
  EXPECT_EQ(item->statusBits() & kItemPaused, 0u);
  EXPECT_EQ(item->encoderStatus(), kEncoderNone);
  EXPECT_EQ(item->m_encodePID, 0u);
  EXPECT_GT(host.binChanges, 0);
  EXPECT_GT(host.listChanges, 0);
  EXPECT_TRUE(host.alerts.empty()) << "a stop that was asked for is no failure";
}

// The reports leave out what the encoder wrote after its last one (or one
// that was lost): the finished entry shows the file's decoded length.
TEST_F(Core, TheClosedEntryShowsTheFilesDecodedLength) {
  fileItem& live = recording();
  live.mDbDuration = 4.0;
  live.getDuration();
  earmark::test::writeWav(live.mFullFileName, 44100, 221382);  // 5.02 s
  core.openEncoder(kPath, 510, 0);
  item->m_bStopAsked = true;
  core.closeEncoder(kPath, 510, 0);
  EXPECT_FALSE(entry(0).mRecording);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::abs(entry(0).mDbDuration - 5.02) > 1e-6 && std::chrono::steady_clock::now() < until) {
    host.runMainThreadEvents(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_NEAR(entry(0).mDbDuration, 5.02, 1e-6);
  EXPECT_EQ(entry(0).mDuration, "00:00:05");
  EXPECT_EQ(entry(0).mSize, fileItem::sizeText(44 + 221382 * 2));
}

TEST_F(Core, AnEncoderThatEndsUnaskedOrFailedIsToldOnceAtItsClose) {
  const struct {
    bool failureReported;
    bool stopAsked;
    size_t alerts;
  } cases[] = {{false, false, 1}, {true, true, 1}, {true, false, 1}, {false, true, 0}};
  for (const auto& c : cases) {
    host.alerts.clear();
    host.failedFiles.clear();
    const fileItem& live = recording();
    const std::string file = live.mFileName, fullFile = live.mFullFileName;
    core.openEncoder(kPath, 600, 0);
    const uint64_t failure = JX_ENCODER_FAILURE(2, 5);
    if (c.failureReported) core.encoderFailed(kPath, 600, failure);
    EXPECT_TRUE(host.alerts.empty()) << "nothing is said before the close";
    item->m_bStopAsked = c.stopAsked;
    core.closeEncoder(kPath, 600, 0);
    ASSERT_EQ(host.alerts.size(), c.alerts) << c.failureReported << c.stopAsked;
    if (c.alerts) {
      EXPECT_EQ(host.alerts[0], encoderFailureText(file, c.failureReported ? failure : 0));
    }
    // The desktop is told of the failure with the file's path.
    EXPECT_EQ(host.failedFiles, std::vector<std::string>(c.alerts, fullFile));
  }
}

TEST_F(Core, ALaunchWithoutAProfileBlocksFurtherLaunchesAndSaysWhy) {
  item->setStatusBits(kItemLoaded | kItemRecording);
  item->m_itemFormat = "no-such-format";
  item->setEncoderStatus(kEncoderClaimed);
  core.lauchEncode(item);
  ASSERT_EQ(host.alerts.size(), 1u);
  EXPECT_NE(host.alerts[0].find("\"no-such-format\""), std::string::npos) << host.alerts[0];
  EXPECT_EQ(item->encoderStatus(), kEncoderNone);
  EXPECT_TRUE(item->m_bLaunchBlocked) << "the next chunk claims no launch";
  EXPECT_TRUE(core.bin().entries().empty());
  EXPECT_TRUE(fs::is_empty(folder)) << "no file is made";

  // A launch that runs after the quit began gives the Record button back, silently.
  item->m_bLaunchBlocked = false;
  item->m_itemFormat = "mp3";
  item->m_bEnablePP = false;
  item->setEncoderStatus(kEncoderClaimed);
  core.setStopping();
  core.lauchEncode(item);
  EXPECT_EQ(item->encoderStatus(), kEncoderNone);
  EXPECT_TRUE(item->m_bEnablePP);
  EXPECT_FALSE(item->m_bLaunchBlocked);
  EXPECT_EQ(host.alerts.size(), 1u);

  item->setEncoderStatus(kEncoderLaunched);
  core.lauchEncode(item);
  EXPECT_EQ(item->encoderStatus(), kEncoderLaunched) << "only a claimed launch runs";
}

TEST_F(Core, StopWithAnOpenEncoderTellsItToFinishAndRecordWaitsForItsClose) {
  recording();
  core.openEncoder(kPath, 700, 0);
  core.handStopRecord(kPath, 0);
  EXPECT_TRUE(core.buffers()->getStopEncode(kPath));
  EXPECT_FALSE(item->m_bEnablePP);
  EXPECT_TRUE(item->m_bStopAsked);
  core.closeEncoder(kPath, 700, 0);
  EXPECT_TRUE(item->m_bEnablePP);
  EXPECT_TRUE(host.alerts.empty());
}

// The engine's stop message never makes the main thread wait long for the
// audio-chunk thread: when that thread lags (here: it has not started), the
// stop goes on in a later main-thread call, once the chunks queued before it
// were handed on, and the path's events that come meanwhile are handled
// after it, in their order.
TEST_F(Core, AStopMessageGoesOnAfterTheChunkThreadWithoutTheMainThreadWaiting) {
  recording();
  core.openEncoder(kPath, 900, 0);
  core.buffers()->addItem(kPath);
  const float samples[256] = {0.25f};
  AudioStreamBasicDescription format{
      48000, kAudioFormatLinearPCM, kAudioFormatFlagIsFloat, 8, 1, 8, 2, 32, 0};
  AudioBufferList buffers{1, {{2, sizeof samples, const_cast<float*>(samples)}}};
  ASSERT_EQ(core.recorder()->audioCallback(kPath, 1, 1, 1, 0, &format, &buffers), 0);

  callBackData stopped;
  stopped.mPathID = kPath;
  stopped.mIsMainRecord = 1;
  stopped.mMsgID = JX_RECORDER_MSG_RECORD_STOPPED;
  core.handleRecorderStatus(stopped);
  EXPECT_FALSE(item->m_bStopAsked) << "the stop handling is not run in place";
  EXPECT_FALSE(core.buffers()->getStopEncode(kPath));
  EXPECT_TRUE(core.stopWaiting(kPath));
  EXPECT_EQ(item->statusBits() & kItemRecording, 0u) << "the audio callback refuses at once";

  // The encoder's close comes before the stop went on: it waits behind it.
  callBackData closed;
  closed.mPathID = kPath;
  closed.mEncodeID = 900;
  closed.mMsgID = JX_ENCODER_MSG_CLOSED;
  core.handleEncodeStatus(closed);
  EXPECT_TRUE(entry(0).mRecording);
  host.runMainThreadEvents(0);
  EXPECT_TRUE(core.stopWaiting(kPath)) << "the chunk is not handled yet";

  core.startThreads();

  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (core.stopWaiting(kPath) && std::chrono::steady_clock::now() < until)
    host.runMainThreadEvents(0);
  ASSERT_FALSE(core.stopWaiting(kPath)) << "the chunk thread handed the chunk on";
  EXPECT_EQ(item->m_status, "Stopped") << "the refresh follows the stop handling";
  EXPECT_FALSE(entry(0).mRecording) << "the close was handled after the stop";
  EXPECT_TRUE(item->m_bEnablePP);
  EXPECT_TRUE(host.alerts.empty()) << "the close came after the asked stop: no failure";
}

TEST_F(Core, AStopBeforeTheEncoderOpenedStopsItWhenItDoes) {
  recording();
  core.handStopRecord(kPath, 0);
  EXPECT_TRUE(item->m_bStopPending);
  EXPECT_FALSE(core.buffers()->getStopEncode(kPath));
  core.openEncoder(kPath, 710, 0);
  EXPECT_FALSE(item->m_bStopPending);
  EXPECT_TRUE(core.buffers()->getStopEncode(kPath));
}

TEST_F(Core, TheQuitWaitsForTheClosesThenKillsWhatIsStillListed) {
  recording();
  core.openEncoder(kPath, 800, 0);
  // Nobody closes: the wait ends at its time-out, running the main thread meanwhile.
  const auto start = std::chrono::steady_clock::now();
  core.stopRecordings();
  EXPECT_TRUE(item->m_bStopAsked);
  EXPECT_TRUE(core.buffers()->getStopEncode(kPath)) << "the encoder is told to finish";
  core.waitForEncoders(200);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  EXPECT_GT(host.eventRuns, 0);

  // The close arrives while the quit waits: the wait ends with it.
  host.onEvents = [&] { core.closeEncoder(kPath, 800, 0); };
  core.waitForEncoders(10000);
  EXPECT_EQ(core.recorder()->active().encodeCount(), 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  host.onEvents = nullptr;

  // One that never closes is killed at the teardown, and the pipeline goes.
  recording();
  core.openEncoder(kPath, 801, 0);
  core.stopWorkers();
  EXPECT_TRUE(core.stopping());
  core.teardown();
  const std::vector<std::pair<pid_t, int>> killed = {{801, SIGKILL}};
  EXPECT_EQ(signals->sent, killed);
  EXPECT_EQ(core.buffers(), nullptr);
}

TEST_F(Core, TakenOutputNamesAreNumberedAndNeverOverwritten) {
  auto entryFor = [&](const std::string& dir) {
    return std::make_unique<fileItem>(dir, "take.mp3", "mp3", "Tone", kPath);
  };
  std::ofstream(folder + "/take.mp3") << "keep";
  std::ofstream(folder + "/take-2.mp3") << "keep";
  auto first = entryFor(folder);
  EXPECT_EQ(reserveOutputFile(*item, *first), folder + "/take-3.mp3");
  EXPECT_EQ(first->mFileName, "take-3.mp3");
  EXPECT_EQ(item->m_outFile, folder + "/take-3.mp3");
  EXPECT_TRUE(fs::exists(folder + "/take-3.mp3")) << "the file is made at once";
  auto second = entryFor(folder);
  EXPECT_EQ(reserveOutputFile(*item, *second), folder + "/take-4.mp3");
  for (const char* kept : {"/take.mp3", "/take-2.mp3"}) {
    std::string text;
    std::getline(std::ifstream(folder + kept), text);
    EXPECT_EQ(text, "keep") << kept;
  }
  auto nowhere = entryFor(folder + "/missing/folder");
  EXPECT_EQ(reserveOutputFile(*item, *nowhere), "");

  // A default name taken: the number goes before the extension.
  auto named = std::make_unique<fileItem>(folder, "", "flac", "Tone", kPath);
  const std::string stem = named->mFileName.substr(0, named->mFileName.size() - 5);
  ASSERT_EQ(stem.size(), std::string("Tone YYYY-MM-DD HH-MM-SS").size()) << stem;
  std::ofstream(named->mFullFileName) << "keep";
  EXPECT_EQ(reserveOutputFile(*item, *named), folder + "/" + stem + "-2.flac");
}

TEST_F(Core, BinRowsMoveAndGoOnlyAsTheSelectionAllows) {
  for (const char* name : {"a.mp3", "b.mp3", "c.mp3"})
    core.bin().add(std::make_unique<fileItem>(folder, name, "mp3", "Tone", 0));
  auto names = [&] {
    std::string out;
    for (const fileItem& e : core.bin().entries()) out += e.mFileName.substr(0, 1);
    return out;
  };
  const struct {
    const char* action;
    std::vector<int> rows;
    bool changed;
    const char* after;
  } steps[] = {
      {"up", {0}, false, "abc"},     {"down", {2}, false, "abc"}, {"up", {}, false, "abc"},
      {"down", {0, 1}, true, "cab"},  // adjacent rows move down as a block
      {"up", {1, 2}, true, "abc"},   {"down", {0}, true, "bac"},
  };
  for (const auto& s : steps) {
    const bool changed =
        std::string(s.action) == "up" ? core.bin().moveUp(s.rows) : core.bin().moveDown(s.rows);
    EXPECT_EQ(changed, s.changed) << s.action;
    EXPECT_EQ(names(), s.after) << s.action;
  }
  auto live = std::make_unique<fileItem>(folder, "d.mp3", "mp3", "Tone", kPath);
  live->mRecording = true;
  core.bin().add(std::move(live));
  EXPECT_EQ(core.bin().removeUnlessRecording({0, 3}), "d.mp3");
  EXPECT_EQ(names(), "bacd") << "nothing is removed while one is recording";
  EXPECT_EQ(core.bin().removeUnlessRecording({0, 2}), "");
  EXPECT_EQ(names(), "ad");
  EXPECT_EQ(core.bin().fullFileName(0), folder + "/a.mp3");
  EXPECT_EQ(core.bin().fullFileName(9), "");
}

}  // namespace
