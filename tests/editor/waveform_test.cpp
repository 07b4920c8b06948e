// The waveform overview: peaks where the sound is, and jobs that give way.
#include "waveform.h"
#include "media_fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

namespace {

TEST(Waveform, ToneBetweenSilencesShowsOnlyInItsColumns) {
  // 1 s silence, 1 s tone, 1 s silence.
  const std::string path = earmark::test::makeMedia(
      "gap.mp3",
      {"-f", "lavfi", "-i", "aevalsrc=if(between(t\\,1\\,2)\\,0.8*sin(2*PI*440*t)\\,0):s=44100:d=3",
       "-b:a", "128k"});
  ASSERT_FALSE(path.empty());
  std::atomic<bool> cancelled{false};
  std::vector<waveformPeaks> seen;
  // 300 columns over 3 s make 10 ms a column, so the tone from 1 s to 2 s belongs in columns 100
  // to 199.
  ASSERT_TRUE(
      computeWaveform(path, 300, 0, cancelled, [&](const waveformPeaks& p) { seen.push_back(p); }));
  ASSERT_FALSE(seen.empty());
  const waveformPeaks& last = seen.back();
  EXPECT_TRUE(last.complete);
  EXPECT_NEAR(static_cast<double>(last.durationMs), 3000, 100);
  ASSERT_EQ(last.peaks.size(), 300u);
  // Columns well inside each part (the encoder shifts the audio by a few ms).
  for (size_t i = 0; i < 90; ++i) EXPECT_LT(last.peaks[i], 0.02f) << i;
  // Ten columns, or 100 ms, are left out at either edge of the tone. A peak of 0.5 for a sine of
  // amplitude 0.8 leaves room for coding loss.
  for (size_t i = 110; i < 190; ++i) EXPECT_GT(last.peaks[i], 0.5f) << i;
  for (size_t i = 210; i < 300; ++i) EXPECT_LT(last.peaks[i], 0.02f) << i;
  // Shown as it arrives: partial results came before the complete one.
  EXPECT_GT(seen.size(), 1u);
  EXPECT_FALSE(seen.front().complete);
}

TEST(Waveform, ANewJobCancelsTheOldOneAndKeepsItsGeneration) {
  const std::string longFile = earmark::test::makeMedia(
      "long.mp3", {"-f", "lavfi", "-i", "sine=frequency=440:duration=300", "-b:a", "64k"});
  const std::string shortFile = earmark::test::makeTone("short.mp3", 2.0);
  std::mutex lock;
  std::vector<std::pair<uint64_t, bool>> got;
  // Deliveries can come from the worker's thread while the test polls, so both sides take `lock`.
  auto deliver = [&](uint64_t g, const waveformPeaks& p) {
    std::lock_guard<std::mutex> hold(lock);
    got.emplace_back(g, p.complete);
  };
  // Declared after `lock`, `got` and `deliver`, so it is destroyed before them.
  waveformWorker worker;
  // The long file gives the first job enough work to be still busy when the second start follows
  // at once.
  const uint64_t first = worker.start(longFile, 1000, 0, deliver);
  const uint64_t second = worker.start(shortFile, 1000, 0, deliver);
  EXPECT_GT(second, first);
  // Partial results of the second job, or any result of the first, do not end the wait.
  auto secondDone = [&] {
    std::lock_guard<std::mutex> hold(lock);
    for (auto [g, complete] : got)
      if (g == second && complete) return true;
    return false;
  };
  for (int i = 0; i < 1000 && !secondDone(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Called while `lock` is free, so a delivery still under way can take it and finish.
  worker.stop();
  std::lock_guard<std::mutex> hold(lock);
  bool firstComplete = false, secondComplete = false;
  for (auto [g, complete] : got) {
    if (g == first && complete) firstComplete = true;
    if (g == second && complete) secondComplete = true;
  }
  EXPECT_FALSE(firstComplete);
  EXPECT_TRUE(secondComplete);
}

TEST(Waveform, ACutShortFileSpreadsOverWhatItHolds) {
  // 20 s of MP3 whose header tells 20 s, cut to its first 30 KB (about 1.9 s).
  const std::string path = earmark::test::makeMedia(
      "cut.mp3",
      {"-f", "lavfi", "-i", "aevalsrc=0.8*sin(2*PI*440*t):s=44100:d=20", "-b:a", "128k"});
  ASSERT_FALSE(path.empty());
  // At 128 kbit/s a second takes 16000 bytes, so 30000 bytes hold about 1.875 s.
  std::filesystem::resize_file(path, 30000);
  std::atomic<bool> cancelled{false};
  waveformPeaks last;
  ASSERT_TRUE(computeWaveform(path, 200, 0, cancelled, [&](const waveformPeaks& p) { last = p; }));
  EXPECT_TRUE(last.complete);
  EXPECT_GT(last.durationMs, 1500);
  EXPECT_LT(last.durationMs, 2200);
  ASSERT_EQ(last.peaks.size(), 200u);
  // The tone fills the whole overview, not its first tenth.
  for (size_t i = 5; i < 195; ++i) EXPECT_GT(last.peaks[i], 0.5f) << i;
  // The comparison has to tell a cut file, 20035 ms against about 1900, from a gap of 26 ms.
  EXPECT_TRUE(waveformDurationDiffers(20035, last.durationMs));
  EXPECT_FALSE(waveformDurationDiffers(3000, 3026)) << "encoder delay is no difference";
}

TEST(Waveform, AFileThatIsNotAudioGivesNothing) {
  std::atomic<bool> cancelled{false};
  // /dev/zero can be opened and never ends, so the call has to give up on the content itself; the
  // second path cannot be opened at all.
  EXPECT_FALSE(computeWaveform("/dev/zero", 10, 0, cancelled, [](const waveformPeaks&) {}));
  EXPECT_FALSE(computeWaveform("/nonexistent.mp3", 10, 0, cancelled, [](const waveformPeaks&) {}));
}

}  // namespace
