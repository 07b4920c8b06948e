// The time arithmetic of a capture stream: time base, gap fill after a
// reattach, chunk time stamps.
#include <gtest/gtest.h>

#include "capture_timing.h"

using earmark::engine::CaptureClock;
using earmark::engine::chunkStampMicros;
using earmark::engine::timeRead;

TEST(CaptureTiming, BaseAndGapFillOfARead) {
  // Five seconds in microseconds, which at 48000 Hz caps the silence at 240000 frames.
  constexpr uint64_t kMaxGap = 5000000;
  // A first read puts the base back by the length of the readable frames: 1000000 - 4800 / 48000 s
  // = 900000, or 0 if that would be negative. After a reattach the silence is the frames elapsed
  // less those counted and readable: 1.5 s is 72000, and 72000 - 48000 - 2400 = 21600.
  struct Case {
    const char* name;
    CaptureClock before;
    uint64_t now, readable;
    uint32_t rate;
    uint64_t silence, base;
  } cases[] = {
      {"first read: base lies the readable frames back",
       {false, false, 0, 0},
       1000000,
       4800,
       48000,
       0,
       900000},
      {"first read longer than the clock: base 0", {false, false, 0, 0}, 50000, 4800, 48000, 0, 0},
      {"first read after a reattach sets the base only",
       {false, true, 0, 0},
       1000000,
       480,
       48000,
       0,
       990000},
      {"late after a reattach: the gap in frames",
       {true, true, 0, 48000},
       1500000,
       2400,
       48000,
       21600,
       0},
      {"on time after a reattach: nothing", {true, true, 0, 48000}, 1050000, 2400, 48000, 0, 0},
      {"early after a reattach: nothing", {true, true, 0, 96000}, 1500000, 2400, 48000, 0, 0},
      {"a long gap is capped", {true, true, 1000, 0}, 20000000, 0, 48000, 240000, 1000},
      {"late but not reattached: nothing", {true, false, 0, 48000}, 9000000, 2400, 48000, 0, 0},
      {"44.1 kHz: 10 ms are 441 frames", {true, true, 0, 44100}, 1010000, 0, 44100, 441, 0},
      {"less than a frame late: nothing", {true, true, 0, 44100}, 1000010, 0, 44100, 0, 0},
  };
  for (const Case& c : cases) {
    // A copy, because timeRead changes the clock it is given and the original is needed to compare
    // framesIn.
    CaptureClock clock = c.before;
    EXPECT_EQ(timeRead(clock, c.now, c.readable, c.rate, kMaxGap), c.silence) << c.name;
    EXPECT_TRUE(clock.haveBase) << c.name;
    // The mark is cleared even when no silence was due, so one reattach is answered by one read.
    EXPECT_FALSE(clock.reattached) << c.name;
    EXPECT_EQ(clock.baseMicros, c.base) << c.name;
    EXPECT_EQ(clock.framesIn, c.before.framesIn) << c.name << ": the caller counts frames in";
  }
}

// The stamp is the base plus the frames handed out, turned into microseconds: one frame at 44100
// Hz is 22.67, cut to 22, and with base 5 gives 27. The day-long case has a frames-times-million
// product far beyond 32 bits.
TEST(CaptureTiming, ChunkStampsFollowTheFramesHandedOut) {
  struct Case {
    uint64_t base, framesOut;
    uint32_t rate;
    uint64_t stamp;
  } cases[] = {
      {1000000, 48000, 48000, 2000000},
      {0, 441, 44100, 10000},
      {5, 1, 44100, 27},  // truncated to whole microseconds
      {0, 0, 48000, 0},
      {0, uint64_t(48000) * 3600 * 24, 48000, uint64_t(3600) * 24 * 1000000},  // a day
  };
  for (const Case& c : cases)
    EXPECT_EQ(chunkStampMicros(c.base, c.framesOut, c.rate), c.stamp) << c.framesOut;
}
