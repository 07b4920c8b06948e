// The time arithmetic of a capture stream, apart from libpulse: where a
// stream's time base lies, how much silence fills the gap after the capture
// was attached again (after a move), and each chunk's time stamp. Pure.
#pragma once
#include <cstdint>

namespace earmark::engine {

// A stream's clock: frames taken in since the base time.
struct CaptureClock {
  bool haveBase = false;
  bool reattached = false;  // the next read follows a gap
  uint64_t baseMicros = 0;
  uint64_t framesIn = 0;  // frames appended, silence included
};

// What a read of `readableFrames` at `nowMicros` does to the clock: the
// first read sets the base so that its first frame lies readableFrames ago;
// a read after a reattach returns the frames of silence that fill the gap
// between where the stream's frames end and where this read begins (at most
// maxGapMicros of them; none when the read is not late). Clears reattached;
// the caller adds the returned frames and the read's frames to framesIn.
uint64_t timeRead(CaptureClock& clock, uint64_t nowMicros, uint64_t readableFrames, uint32_t rate,
                  uint64_t maxGapMicros);

// Time stamp of the chunk that starts `framesOut` frames after the base.
inline uint64_t chunkStampMicros(uint64_t baseMicros, uint64_t framesOut, uint32_t rate) {
  return baseMicros + framesOut * 1000000u / rate;
}

}  // namespace earmark::engine
