// Runs of an edit through the real engine: description, multi-source reader,
// transcoder, and the reports handed to the "main thread" (the test's own).
#include "MyAudioType.h"
#include "VideoInfo.h"
#include "editDescription.h"
#include "editFormat.h"
#include "editRun.h"
#include "editorClips.h"
#include "editor_fixtures.h"
#include "ffmpeg.h"
#include "media_fixtures.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace {

// Marks are in milliseconds, so {2 * kS, 4 * kS} keeps seconds 2 to 4 of the input.
constexpr int64_t kS = 1000;

// The main thread's queue: posts are run by pump().
class MainQueue {
 public:
  // The returned function holds the address of this queue, so the queue must outlive every editRun
  // that posts through it. Posts may come from a worker thread, hence the lock.
  editRun::Poster poster() {
    return [this](std::function<void()> f) {
      std::lock_guard<std::mutex> hold(m_lock);
      m_queue.push_back(std::move(f));
    };
  }
  // Runs posts until `done` or the time is up.
  bool pump(const std::function<bool()>& done,
            std::chrono::seconds limit = std::chrono::seconds(120)) {
    // The limit is looked at only when the queue is empty, so a backlog is run first: with a limit
    // of 0 s pump() still drains what is queued before it returns false.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      std::function<void()> f;
      {
        // The post is moved out under the lock and called after its release, so a post may itself
        // queue more without blocking on the mutex.
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_queue.empty()) {
          f = std::move(m_queue.front());
          m_queue.pop_front();
        }
      }
      if (f)
        f();
      else if (std::chrono::steady_clock::now() > end)
        return false;
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

 private:
  std::mutex m_lock;
  std::deque<std::function<void()>> m_queue;
};

// Keeps the reports in order of arrival. The vectors have no lock, which holds as long as the
// calls come from posts run by pump() on the test's thread.
struct Recorder : editRunListener {
  std::vector<int> progress;
  std::vector<std::string> errors;
  std::vector<editRunEnd> ends;
  std::function<void(int)> onProgress;
  void setProgress(int p) override {
    progress.push_back(p);
    if (onProgress) onProgress(p);
  }
  void RunError(const std::string& t) override { errors.push_back(t); }
  void postRun(const editRunEnd& e) override { ends.push_back(e); }
};

class EditRunTest : public ::testing::Test {
 protected:
  void SetUp() override { zq_encorder_init(); }

  // The settings of a run of `clips` of `input` into `output` (without its extension).
  editRun::Settings prepare(const std::string& input,
                            const std::vector<std::pair<int64_t, int64_t>>& marks,
                            const std::string& output) {
    // EXPECT and not ASSERT, since the fatal form cannot be used in a function that returns a
    // value.
    VideoInfo probe(input.c_str());
    EXPECT_TRUE(probe.is_valid_file());
    editorClips clips;
    // The division by 1000 brings the duration to the milliseconds of the marks.
    clips.reset(probe.get_duration() / 1000, false, {});
    for (auto [s, t] : marks) {
      clips.m_iStart = s;
      clips.m_iEnd = t;
      clips.sliderCut(-1);
    }
    // A second prepare() in the same test writes this path again, so call it only after the
    // previous run has ended.
    const std::string xml = earmark::test::caseDir() + "/my.xml";
    EXPECT_TRUE(makeMultiSrcXml(xml, input, probe.get_audio_sample_rate(),
                                probe.get_audio_channels(), clips.clipsForRun()));
    const editFormat f = runFormatOf(probe, MyAudioType());
    return {editOutput::runOutputPath(output, f.extName), earmark::test::caseDir(), xml, f.options,
            f.bitrate};
  }

  // As fixture members these outlive the editRun local to each test body, which holds a poster
  // into `main` and a pointer to `events`.
  MainQueue main;
  Recorder events;
};

TEST_F(EditRunTest, ClipsEnteredInReverseOrderAreJoinedInTimeOrder) {
  const std::string input = edtest::makeSegments("tones.mp3", "-b:a 128k");
  ASSERT_FALSE(input.empty());
  const std::string out = earmark::test::caseDir() + "/out";
  editRun run(main.poster(), &events);
  // The later clip is entered first. In time order, seconds 2 to 4 of the input become seconds 0
  // to 2 of the output, and seconds 6 to 8 become seconds 2 to 4.
  editRun::Settings s = prepare(input, {{6 * kS, 8 * kS}, {2 * kS, 4 * kS}}, out);
  EXPECT_EQ(s.output, out + ".mp3");
  EXPECT_EQ(s.bitrate, "128000");
  ASSERT_TRUE(run.start(s));
  EXPECT_EQ(run.state(), editRun::State::Running);
  EXPECT_FALSE(run.start(s));  // one run at a time
  ASSERT_TRUE(main.pump([&] { return !events.ends.empty(); }));
  EXPECT_EQ(run.state(), editRun::State::Idle);
  ASSERT_TRUE(events.ends[0].succeeded())
      << events.ends[0].result << " " << events.ends[0].lastLogLine;
  EXPECT_TRUE(events.errors.empty());
  EXPECT_NEAR(earmark::test::probeDuration(s.output), 4.0, 0.1);
  EXPECT_EQ(earmark::test::probe(s.output, "stream=codec_name", "a:0"), "mp3");
  // Both windows stay 300 ms clear of the joint at 2 s and of the ends, so a blurred transition
  // does not disturb the measured tone.
  EXPECT_NEAR(edtest::toneFrequency(s.output, 300, 1700), 500, 15);
  EXPECT_NEAR(edtest::toneFrequency(s.output, 2300, 3700), 900, 15);
}

TEST_F(EditRunTest, CancelOnFirstProgressLeavesAShorterFileAndTheNextRunSucceeds) {
  const std::string input = earmark::test::makeMedia(
      "long.mp3",
      {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=600", "-b:a", "128k"});
  ASSERT_FALSE(input.empty());
  editRun run(main.poster(), &events);
  const std::string out = earmark::test::caseDir() + "/cut";
  editRun::Settings s = prepare(input, {{0, 590 * kS}}, out);
  // Runs inside pump(). After cancel() the state is Stopping, so later progress reports skip the
  // block and the run is cancelled once.
  events.onProgress = [&](int) {
    if (run.state() == editRun::State::Running) {
      run.cancel();
      EXPECT_EQ(run.state(), editRun::State::Stopping);
      EXPECT_FALSE(run.start(s));  // the cancelled run has not returned yet
    }
  };
  ASSERT_TRUE(run.start(s));
  ASSERT_TRUE(main.pump([&] { return !events.ends.empty(); }));
  const editRunEnd& end = events.ends[0];
  EXPECT_TRUE(end.cancelled);
  EXPECT_FALSE(end.succeeded());
  EXPECT_TRUE(events.errors.empty());
  // A cancelled run still leaves a file that can be probed, with a length between nothing and the
  // 590 s asked for.
  const double cut = earmark::test::probeDuration(s.output);
  EXPECT_GT(cut, 0.0);
  EXPECT_LT(cut, 590.0);

  // The hook has to go, or it would cancel the second run too. Removing the cut file makes sure
  // that the length measured below comes from the new run.
  events.onProgress = nullptr;
  std::filesystem::remove(s.output);
  s = prepare(input, {{10 * kS, 12 * kS}}, out);
  ASSERT_TRUE(run.start(s));
  // `events` is not cleared between runs, so the second end is awaited by count.
  ASSERT_TRUE(main.pump([&] { return events.ends.size() == 2; }));
  EXPECT_TRUE(events.ends[1].succeeded());
  EXPECT_NEAR(earmark::test::probeDuration(s.output), 2.0, 0.1);
}

TEST_F(EditRunTest, ARefusedRunEndsWithItsReason) {
  editRun run(main.poster(), &events);
  editRun::Settings s{earmark::test::caseDir() + "/x.mp3",
                      earmark::test::caseDir(),
                      earmark::test::caseDir() + "/missing.xml",
                      {{"acodec", "libmp3lame"}},
                      ""};
  // start() accepts the run although the description does not exist; the failure arrives later,
  // through the end report.
  ASSERT_TRUE(run.start(s));
  ASSERT_TRUE(main.pump([&] { return !events.ends.empty(); }));
  const editRunEnd& end = events.ends[0];
  EXPECT_FALSE(end.succeeded());
  EXPECT_TRUE(end.refused() || end.errorLines > 0) << end.result;
  EXPECT_TRUE(!end.lastLogLine.empty() || !events.errors.empty());
  EXPECT_EQ(run.state(), editRun::State::Idle);
}

TEST_F(EditRunTest, AnEngineFailureMidRunIsAFailedEditWithItsReason) {
  // The AAC encoder of an M4A edit refuses a frame holding an infinite sample
  // ("Input contains (near) NaN/+-Inf"). The editor's own description has
  // 16-bit groups, which would make the samples finite, so this description
  // keeps them float: 1 s of tone, then infinity.
  const std::string input = earmark::test::makeMedia(
      "inf.wav", {"-f", "lavfi", "-i", "aevalsrc=if(lt(t\\,1)\\,sin(2*PI*440*t)\\,1/0):s=44100:d=3",
                  "-c:a", "pcm_f32le"});
  ASSERT_FALSE(input.empty());
  const std::string xml = earmark::test::caseDir() + "/float.xml";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the run reads it.
  std::ofstream(xml) << "<zqmulsrc><zqgroup type=\"audio\" sample_rate=\"44100\" channels=\"1\" "
                        "sample_fmt=\"flt\"><zqtrack file=\""
                     << input
                     << "\" start=\"00:00:00.000\" end=\"00:00:03.000\"/></zqgroup></zqmulsrc>";
  const std::string out = earmark::test::caseDir() + "/cut.m4a";
  editRun run(main.poster(), &events);
  ASSERT_TRUE(
      run.start({out, earmark::test::caseDir(), xml, editOutput::formatOptions("m4a"), ""}));
  ASSERT_TRUE(main.pump([&] { return !events.ends.empty(); }));
  const editRunEnd& end = events.ends[0];
  // The end was seen and yet the result is negative: reaching the end is not enough for a run to
  // count as succeeded.
  EXPECT_TRUE(end.sawEnd);
  EXPECT_LT(end.result, 0);
  EXPECT_FALSE(end.succeeded()) << "the tab would say \"Succeed to edit audio file\"";
  EXPECT_FALSE(end.refused());
  // No error line of its own: the tab shows the engine's last log line.
  EXPECT_EQ(end.errorLines, 0);
  EXPECT_EQ(end.lastLogLine, "Audio encoding failed");
  EXPECT_LT(earmark::test::probeDuration(out), 1.5) << "the file was cut short";
}

TEST_F(EditRunTest, LongErrorLinesAreShortenedAndPostsStopAfterDetach) {
  editRun run(main.poster(), &events);
  // The callback is called directly here, with no engine running. The first call hands over the
  // address of `run`; the last one passes 0 in its place while `run` still exists.
  editRun::zqen_callback(1, reinterpret_cast<long>(&run));
  // Has to stay longer than editRun::kMaxErrorText, or nothing would be shortened.
  const std::string longLine(3000, 'e');
  editRun::zqen_callback(ZQ_CB_ERROR_LINE, reinterpret_cast<long>(longLine.c_str()));
  editRun::zqen_callback(ZQ_CB_PROGRESS, 7);
  // The error line was sent before the progress value and the queue is first in, first out, so
  // once the progress is here the error is too.
  ASSERT_TRUE(main.pump([&] { return !events.progress.empty(); }, std::chrono::seconds(5)));
  ASSERT_EQ(events.errors.size(), 1u);
  EXPECT_EQ(events.errors[0].size(), editRun::kMaxErrorText);
  EXPECT_EQ(events.progress, std::vector<int>{7});
  // Sent before detach() but pumped after it, so this value must not reach the listener.
  editRun::zqen_callback(ZQ_CB_PROGRESS, 8);
  run.detach();
  main.pump([] { return false; }, std::chrono::seconds(0));
  EXPECT_EQ(events.progress, std::vector<int>{7});
  editRun::zqen_callback(1, 0);
}

TEST_F(EditRunTest, QuitStopsAndJoinsARunningWorkerWithinTheLimit) {
  const std::string input = earmark::test::makeMedia(
      "long.mp3",
      {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=120", "-b:a", "128k"});
  editRun run(main.poster(), &events);
  ASSERT_TRUE(run.start(prepare(input, {{0, 110 * kS}}, earmark::test::caseDir() + "/q")));
  // Waits for some progress so that the stop arrives in the middle of the work. Nothing pumps the
  // queue during stopAndJoin(), so the worker has to end without its posts being run.
  main.pump([&] { return !events.progress.empty(); });
  EXPECT_TRUE(run.stopAndJoin(std::chrono::seconds(5)));
  EXPECT_FALSE(run.workerAlive());
}

}  // namespace
