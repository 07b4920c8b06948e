// The level handed from the audio thread: peak and RMS in dBFS.
#include "LevelTap.h"
#include "PeakHold.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

std::vector<float> sine(double amplitude, size_t frames) {
  std::vector<float> out(frames);
  for (size_t i = 0; i < frames; ++i)
    out[i] = static_cast<float>(amplitude * std::sin(2 * M_PI * 660.0 * i / 48000.0));
  return out;
}

TEST(LevelTap, PeakAndRmsOfASineAndOfSilence) {
  LevelTap tap;
  // Amplitude 0.5 gives a peak of 20*log10(0.5) = -6.02 dB. A sine's RMS is its amplitude over the
  // square root of 2, 3.01 dB lower: -9.03. The block sizes run 7, 22, 67, 202 and so on, and
  // min() trims the last to what is left.
  const std::vector<float> block = sine(0.5, 4 * LevelTap::kWindow);  // -6 dBFS
  // In blocks of odd sizes, as the server hands them on.
  for (size_t at = 0, size = 7; at < block.size(); at += size, size = size * 3 % 1000 + 1)
    tap.feed(block.data() + at, std::min(size, block.size() - at));
  LevelTap::Level level = tap.take();
  EXPECT_NEAR(level.peakDb, -6.02, 0.05);
  EXPECT_NEAR(level.rmsDb, -9.03, 0.05);

  // The soft part is two windows long, so the latest whole window holds none of the loud part: -20
  // - 3.01 = -23.01 dB.
  const std::vector<float> loud = sine(1.0, 960), soft = sine(0.1, 2 * LevelTap::kWindow);
  tap.feed(loud.data(), loud.size());
  tap.feed(soft.data(), soft.size());
  level = tap.take();
  EXPECT_NEAR(level.peakDb, 0.0, 0.05) << "the peak is the loudest since the last take";
  EXPECT_NEAR(level.rmsDb, -23.0, 0.1) << "the RMS is the latest window's";

  const std::vector<float> silence(2 * LevelTap::kWindow, 0.0f);  // at least one whole window
  tap.feed(silence.data(), silence.size());
  level = tap.take();
  // The earlier takes cleared the peak, and zeros give the exact floor rather than the logarithm
  // of 0.
  EXPECT_EQ(level.peakDb, LevelTap::kFloorDb);
  EXPECT_EQ(level.rmsDb, LevelTap::kFloorDb);
}

TEST(PeakHold, HoldsThenFallsUntilANewPeakReachesIt) {
  PeakHold hold;
  EXPECT_EQ(hold.update(-6.0, 100.0), -6.0);
  EXPECT_EQ(hold.update(-30.0, 101.0), -6.0) << "held";
  EXPECT_EQ(hold.update(-30.0, 101.5), -6.0) << "to the end of the hold";
  EXPECT_NEAR(hold.update(-30.0, 102.0), -16.0, 1e-9) << "then falls at 20 dB/s";
  EXPECT_EQ(hold.update(-12.0, 102.1), -12.0) << "a peak above the falling hold";
  EXPECT_EQ(hold.update(-100.0, 200.0), PeakHold::kFloorDb) << "not below the floor";
  // The reset must also forget the last time, as the next update is at 0.0, before 200.0.
  hold.reset();
  EXPECT_EQ(hold.update(-40.0, 0.0), -40.0);
}

}  // namespace
