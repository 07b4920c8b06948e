// What a run reports while it goes: the progress percent of a packet (code 5)
// and the throttled status line (code 9).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace earmark::transcoder {

// The percent for a packet whose decoding time (timestamp offset applied) is
// `dtsUs`: against the recording time when set, else the input's duration
// (plus its offset) when known, else the bytes read of a known size; else 0.
// Clamped to 0..4294967295 and truncated.
uint32_t progressPercent(int64_t dtsUs, int64_t recordingTimeUs, int64_t durationUs,
                         int64_t tsOffsetUs, int64_t bytesRead, int64_t totalBytes);

// The status line: "Frames: %5d " when there is video, then
// "size=%8.0fkB time=%0.2f " (time at least 0.01 s).
std::string statusLine(bool hasVideo, int videoFrames, int64_t sizeBytes, int64_t timeUs);

// At most one line every half second, counted from the previous line; the
// first check only starts the clock.
class StatusThrottle {
 public:
  bool due(std::chrono::steady_clock::time_point now);

 private:
  bool started_ = false;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace earmark::transcoder
