// What a recording row shows of the sound arriving, measured on the chunks the
// audio-chunk thread hands on: level, recorded time and the quiet.
#include "AudioTypes.h"
#include "Tool.h"
#include "appRecorder.h"
#include "bufferManager.h"
#include "recordingActivity.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Times given to recordingActivity are in microseconds, so 3 * kSecond reads as three seconds.
constexpr uint64_t kSecond = 1000000;

// A 440 Hz tone for a rate of 48000 frames a second, so `amplitude` is the peak and `frames` sets
// the length: 4096 frames hold about 37 periods, enough for the peak to be reached.
std::vector<float> sine(double amplitude, size_t frames) {
  std::vector<float> out(frames);
  for (size_t i = 0; i < frames; ++i)
    out[i] = float(amplitude * std::sin(2 * M_PI * 440.0 * double(i) / 48000.0));
  return out;
}

// The fields are set by position, so their order matters. One channel of 32 bits makes 4 bytes a
// frame, and a packet is one frame.
AudioStreamBasicDescription floatMono() {
  return {48000,
          kAudioFormatLinearPCM,
          kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked,
          4,
          1,
          4,
          1,
          32,
          0};
}

// The length goes in as bytes, not frames: 960 samples are handed on as 3840.
void feedFloat(recordingActivity& a, const std::vector<float>& samples, uint64_t at) {
  a.feed(floatMono(), samples.data(), samples.size() * sizeof(float), at);
}

// Tool's path is set through a static call, so it outlives a test object; setting it again in
// TearDown keeps the value used here from reaching tests that run later in the same process.
class Activity : public ::testing::Test {
 protected:
  void SetUp() override { Tool::setExePath(earmark::test::appDir()); }
  void TearDown() override { Tool::setExePath(""); }
};

TEST_F(Activity, TheLevelIsTheChunksAndRestsWhenNoneCame) {
  recordingActivity a;
  a.started(kSecond);
  feedFloat(a, sine(0.5, 4096), kSecond);
  LevelTap::Level level = a.takeLevel();
  // A peak of 0.5 is 20 * log10(0.5) = -6.02 dB, and the RMS of a sine lies 3.01 dB below its
  // peak, hence -9.03.
  EXPECT_NEAR(level.peakDb, -6.02, 0.1);
  EXPECT_NEAR(level.rmsDb, -9.03, 0.1);
  // No chunk since the last take (an application that stopped playing, with
  // silence left out): the meter rests, whatever the last window held.
  level = a.takeLevel();
  // The first take used up the measured window, so a second take with no feed between them must
  // give the floor for both values.
  EXPECT_EQ(level.peakDb, LevelTap::kFloorDb);
  EXPECT_EQ(level.rmsDb, LevelTap::kFloorDb);

  // 16-bit integers are measured as well; formats it cannot read are not.
  std::vector<int16_t> ints(4096);
  // 16384 is half of the 16-bit full scale of 32768, so the same -6.02 dB is expected as for the
  // float tone of 0.5.
  for (size_t i = 0; i < ints.size(); ++i)
    ints[i] = int16_t(16384 * std::sin(2 * M_PI * 440.0 * double(i) / 48000.0));
  AudioStreamBasicDescription s16{48000,
                                  kAudioFormatLinearPCM,
                                  kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked,
                                  2,
                                  1,
                                  2,
                                  1,
                                  16,
                                  0};
  a.feed(s16, ints.data(), ints.size() * 2, kSecond);
  EXPECT_NEAR(a.takeLevel().peakDb, -6.02, 0.1);
  // Just the format ID changes. The same bytes that measured -6 dB above must now leave the meter
  // at its floor, so the refusal comes from the format and not from the data.
  AudioStreamBasicDescription law = s16;
  law.mFormatID = kAudioFormatULaw;
  a.feed(law, ints.data(), ints.size() * 2, kSecond);
  EXPECT_EQ(a.takeLevel().peakDb, LevelTap::kFloorDb);
}

TEST_F(Activity, QuietIsToldAfterFiveSecondsOfRecordingWithoutSound) {
  using sound = recordingActivity::sound;
  // Each chunk is 960 frames, or 20 ms. The tone peaks near -14 dB and the faint one near -66 dB:
  // its samples are not zero, yet it must not count as sound.
  const std::vector<float> tone = sine(0.2, 960), faint = sine(0.0005, 960), zeros(960, 0.0f);
  // The chunks point at the vectors above, which have to outlive this table. Their times and `at`
  // are seconds after the start of the recording.
  const struct {
    const char* name;
    std::vector<std::pair<double, const std::vector<float>*>> chunks;  // at (s), samples
    double at;
    sound expected;
  } cases[] = {
      {"nothing yet, 4.9 s", {}, 4.9, sound::arriving},
      {"nothing at 5 s", {}, 5.0, sound::noneYet},
      {"only zeros (silence filled in)", {{1, &zeros}, {4, &zeros}}, 6.0, sound::noneYet},
      {"only below the floor", {{1, &faint}, {3, &faint}}, 6.0, sound::noneYet},
      {"a tone 2 s ago", {{5, &tone}}, 7.0, sound::arriving},
      {"a tone, then 5 s of zeros", {{1, &tone}, {3, &zeros}}, 6.0, sound::noneLately},
  };
  for (const auto& c : cases) {
    recordingActivity a;
    // The start is one second on the clock rather than zero, so each time below is shifted by it:
    // a case asked at 6.0 s is asked at 7000000. In the last case the tone at 1 s is then exactly
    // five seconds old, and the zeros at 3 s do not renew it.
    a.started(kSecond);
    for (const auto& [at, samples] : c.chunks)
      feedFloat(a, *samples, kSecond + uint64_t(at * double(kSecond)));
    EXPECT_EQ(a.soundState(kSecond + uint64_t(c.at * double(kSecond))), c.expected) << c.name;
  }

  // A new recording starts its quiet again: the sound of the last one is not its.
  recordingActivity again;
  again.started(kSecond);
  feedFloat(again, tone, 2 * kSecond);
  // The tone at 2 s belongs to the first recording. Asked 6 s into the second one, the answer is
  // noneYet; noneLately would mean that started() had kept the earlier sound.
  again.started(10 * kSecond);
  EXPECT_EQ(again.soundState(16 * kSecond), sound::noneYet);
}

// One recording is followed through start, pause and resume on a made-up clock, so no real waiting
// is needed.
TEST_F(Activity, PausesAreLeftOutOfTheTimeAndTheQuiet) {
  recordingActivity a;
  EXPECT_EQ(a.elapsedSeconds(3 * kSecond), 0.0) << "before the start";
  a.started(10 * kSecond);
  EXPECT_DOUBLE_EQ(a.elapsedSeconds(13 * kSecond), 3.0);
  a.paused(13 * kSecond);
  EXPECT_DOUBLE_EQ(a.elapsedSeconds(40 * kSecond), 3.0) << "paused: the time stands";
  a.resumed(40 * kSecond);
  // Three seconds before the pause and 42 - 40 = 2 after it make 5; the 27 seconds between are not
  // counted.
  EXPECT_DOUBLE_EQ(a.elapsedSeconds(42 * kSecond), 5.0);
  // No chunk comes while paused: 4 s after the resume are not yet 5 s of quiet.
  EXPECT_EQ(a.soundState(44 * kSecond), recordingActivity::sound::arriving);
  // At 44 s the recording has run 3 + 4 = 7 seconds without a sound and still counts as arriving,
  // so the quiet is timed afresh from the resume. 45 s is exactly five seconds after it.
  EXPECT_EQ(a.soundState(45 * kSecond), recordingActivity::sound::noneYet);
}

TEST_F(Activity, TheStatusLineTellsTheTimeAndTheQuietInTheTablesWords) {
  using sound = recordingActivity::sound;
  // Fractions are cut, not rounded: 75.9 s shows as 1:15. Hours appear once there are any, and the
  // minutes then take two digits: 3725 s is 1:02:05.
  const struct {
    double seconds;
    sound heard;
    const char* line;
  } cases[] = {
      {0.4, sound::arriving, "Recording  0:00"},
      {75.9, sound::arriving, "Recording  1:15"},
      {3725, sound::arriving, "Recording  1:02:05"},
      {6, sound::noneYet, "Recording  0:06 \u00b7 no sound yet"},
      {61, sound::noneLately, "Recording  1:01 \u00b7 no sound"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(recordingActivity::statusLine("Recording", c.seconds, c.heard), c.line) << c.line;
}

// The chunk thread measures what it hands to the encoder's path, only while
// the row records.
TEST(ActivityFeed, TheChunkThreadMeasuresTheRecordingsChunks) {
  // The recorder needs a host to be built, but this test looks at the measuring alone, so the
  // host's calls do nothing.
  struct Host : appRecorderHost {
    void handleRecorderStatus(const callBackData&) override {}
    void handleEncodeStatus(const callBackData&) override {}
    void lauchEncode(const std::shared_ptr<appItem>&) override {}
    void handleEncodeInterval() override {}
  } host;
  bufferManager buffers(nullptr);
  // The last argument takes calls meant to be run elsewhere; this one drops them, so nothing the
  // recorder posts here is ever run.
  appRecorder recorder(&buffers, &host, [](std::function<void()>) {});
  auto item = std::make_shared<appItem>("/a", "mp3", "");
  // The item and its buffer are entered under the same ID, 42, that the audio callback is given
  // below.
  recorder.items().bind(42, item);
  buffers.addItem(42);
  recorder.startThreads();
  std::vector<float> samples = sine(0.25, 1920);  // -12 dBFS peak
  AudioStreamBasicDescription format = floatMono();
  // One buffer of one channel, with its size in bytes: 1920 * 4 = 7680.
  AudioBufferList list{1, {{1, uint32_t(samples.size() * 4), samples.data()}}};

  item->m_activity.started(recordingActivity::now());
  item->setStatusBits(kItemLoaded | kItemRecording);
  ASSERT_EQ(recorder.audioCallback(42, 1, 1, 1, 0, &format, &list), 0);
  // The level is measured on the chunk thread, so the queue has to be drained before the level is
  // read; otherwise the read could come before the measurement.
  ASSERT_TRUE(recorder.drainCallbacks());
  EXPECT_NEAR(item->m_activity.takeLevel().peakDb, -12.04, 0.1);
  EXPECT_EQ(item->m_activity.soundState(recordingActivity::now() + 4 * kSecond),
            recordingActivity::sound::arriving);

  // The recording bit stays set and the paused bit is added: that alone must make the callback
  // refuse the chunk with -1.
  item->setStatusBits(kItemLoaded | kItemRecording | kItemPaused);
  EXPECT_EQ(recorder.audioCallback(42, 1, 1, 1, 0, &format, &list), -1);
  ASSERT_TRUE(recorder.drainCallbacks());
  EXPECT_EQ(item->m_activity.takeLevel().peakDb, LevelTap::kFloorDb) << "paused: nothing measured";
  recorder.stopThreads();
}

}  // namespace
