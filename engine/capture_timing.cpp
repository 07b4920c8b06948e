/*
 * Works in microseconds and converts back to frames only for the silence that a late reattached
 * read needs.
 */
#include "capture_timing.h"

#include <algorithm>

namespace earmark::engine {

uint64_t timeRead(CaptureClock& clock, uint64_t nowMicros, uint64_t readableFrames, uint32_t rate,
                  uint64_t maxGapMicros) {
  const uint64_t readableMicros = readableFrames * 1000000u / rate;
  const uint64_t readStart = nowMicros > readableMicros ? nowMicros - readableMicros : 0;
  uint64_t silence = 0;
  if (!clock.haveBase) {
    clock.haveBase = true;
    clock.baseMicros = readStart;
  } else if (clock.reattached) {
    // At 48000 Hz, base 0, 48000 frames in and readStart 1500000, the gap is 500000, or 24000
    // frames unless capped.
    const uint64_t expected = clock.baseMicros + clock.framesIn * 1000000u / rate;
    if (readStart > expected)
      silence = std::min(readStart - expected, maxGapMicros) * rate / 1000000u;
  }
  clock.reattached = false;
  return silence;
}

}  // namespace earmark::engine
