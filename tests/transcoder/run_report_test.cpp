// Progress percent and status lines.
#include "run_report.h"

#include <gtest/gtest.h>

#include <climits>

namespace earmark::transcoder {
namespace {

TEST(Progress, CasesOfThePercent) {
  constexpr int64_t kNone = INT64_MAX;
  struct Case {
    int64_t dts, recording, duration, offset, read, size;
    uint32_t percent;
  } cases[] = {
      {2500000, kNone, 10000000, 0, 0, -1, 25},         // against the duration
      {2500000, 5000000, 10000000, 0, 0, -1, 50},       // against "t"
      {2500000, kNone, 0, 0, 0, -1, 0},                 // nothing known
      {2500000, kNone, INT64_MIN, 0, 300, 1200, 25},    // bytes read of the size
      {2500000, kNone, 0, 0, 299, 1200, 24},            // whole-number division
      {1000000, kNone, 10000000, -5000000, 0, -1, 20},  // duration plus the (negative) offset
      {-100, kNone, 10000000, 0, 0, -1, 0},             // clamped at 0
      {INT64_MAX / 2, 1, 1, 0, 0, -1, UINT32_MAX},      // clamped at the top
  };
  for (const Case& c : cases)
    EXPECT_EQ(progressPercent(c.dts, c.recording, c.duration, c.offset, c.read, c.size), c.percent)
        << c.dts << " " << c.duration << " " << c.read;
}

TEST(StatusLine, AudioAndVideoForms) {
  EXPECT_EQ(statusLine(false, 0, 2048, 1234567), "size=       2kB time=1.23 ");
  EXPECT_EQ(statusLine(true, 25, 10 * 1024, 0), "Frames:    25 size=      10kB time=0.01 ");
}

TEST(StatusLine, ThrottledToHalfASecond) {
  using namespace std::chrono;
  StatusThrottle throttle;
  auto t0 = steady_clock::now();
  EXPECT_FALSE(throttle.due(t0));  // starts the clock
  EXPECT_FALSE(throttle.due(t0 + milliseconds(499)));
  EXPECT_TRUE(throttle.due(t0 + milliseconds(500)));
  EXPECT_FALSE(throttle.due(t0 + milliseconds(900)));
  EXPECT_TRUE(throttle.due(t0 + milliseconds(1000)));
}

}  // namespace
}  // namespace earmark::transcoder
