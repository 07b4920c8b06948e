/*
 * Turns the times, byte counts and frame counts of a run into the figures it reports. The percent
 * and the status text depend on their arguments alone, while the throttle remembers its last line,
 * so one throttle object has to serve the whole run.
 */
#include "run_report.h"

#include <cstdio>

namespace earmark::transcoder {

uint32_t progressPercent(int64_t dtsUs, int64_t recordingTimeUs, int64_t durationUs,
                         int64_t tsOffsetUs, int64_t bytesRead, int64_t totalBytes) {
  double percent = 0;
  if (recordingTimeUs != INT64_MAX && recordingTimeUs > 0) {
    // A packet at 30 s of a 120 s recording gives 25.
    percent = static_cast<double>(dtsUs) * 100.0 / static_cast<double>(recordingTimeUs);
  } else if (durationUs > 0 && durationUs + tsOffsetUs != 0) {
    percent = static_cast<double>(dtsUs) * 100.0 / static_cast<double>(durationUs + tsOffsetUs);
  } else if (totalBytes > 0) {
    percent = static_cast<double>(bytesRead * 100 / totalBytes);
  }
  if (!(percent > 0)) return 0;
  // Converting a double beyond the target's range is undefined, so large values are capped before
  // the cast.
  if (percent >= 4294967295.0) return UINT32_MAX;
  return static_cast<uint32_t>(percent);
}

std::string statusLine(bool hasVideo, int videoFrames, int64_t sizeBytes, int64_t timeUs) {
  char text[128];
  // Stays 0 without video, so that the size then starts the line.
  int n = 0;
  if (hasVideo) n = std::snprintf(text, sizeof text, "Frames: %5d ", videoFrames);
  double seconds = timeUs / 1e6;
  if (seconds < 0.01) seconds = 0.01;
  std::snprintf(text + n, sizeof text - n, "size=%8.0fkB time=%0.2f ", sizeBytes / 1024.0, seconds);
  return text;
}

bool StatusThrottle::due(std::chrono::steady_clock::time_point now) {
  if (!started_) {
    started_ = true;
    last_ = now;
    return false;
  }
  if (now - last_ < std::chrono::milliseconds(500)) return false;
  last_ = now;
  return true;
}

}  // namespace earmark::transcoder
