// Including the last seconds before Record: while an application with a
// pre-roll plays and does not record ("armed"), its streams are captured into
// their pre-rolls (memory only, bounded by the setting); Record hands what
// lies within the setting before the press to the recorder ahead of the live
// chunks, on the same capture and time base, so the file starts that much
// earlier without a seam.
#include "capture_engine.h"

#include <algorithm>

#include "monotonic_clock.h"

namespace earmark::engine {
namespace {

// How long the recorder may refuse the first chunks of a recording (it takes
// them once it has seen the start) before what was kept for it is dropped.
constexpr uint64_t kPreRollAcceptMicros = 2000000;

bool allZero(const std::vector<uint8_t>& data) {
  return std::all_of(data.begin(), data.end(), [](uint8_t b) { return b == 0; });
}

}  // namespace

int CaptureEngine::setPreRoll(uint32_t pathID, uint32_t seconds) {
  if (!started_) return -1;
  PulseConnection::Lock lock(pulse_);
  App* app = appByPath(pathID);
  if (!app) return -1;
  app->preRollSeconds = std::min(seconds, JX_PRE_ROLL_MAX_SECONDS);
  updateArmed(*app);
  return 0;
}

void CaptureEngine::updateArmed(App& app) {
  for (uint64_t id : app.streams) {
    Stream& s = *streams_[id];
    if (capturing(app, s)) {
      startCapture(s);
      continue;
    }
    if (app.recording) continue;  // a stream its caller stopped keeps its state
    if (s.capture || s.chunker) stopCapture(s, false);
    s.preRoll.clear();
  }
}

bool CaptureEngine::takePreRolls(App& app) {
  // What lies within the setting before the press leads the recording; the
  // capture goes on, read at the recording's pace.
  const uint64_t pressed = monotonicMicros();
  const uint64_t before = std::min<uint64_t>(pressed, uint64_t(app.preRollSeconds) * 1000000u);
  bool goesOn = false;
  for (uint64_t id : app.streams) {
    Stream& s = *streams_[id];
    s.preRollCutoff = pressed - before;
    s.preRollDeadline = pressed + kPreRollAcceptMicros;
    if (!s.capture) continue;
    goesOn = true;
    if (s.capture->state() == PA_STREAM_READY) readCapture(s);
    pollForRecording(s);
  }
  return goesOn;
}

void CaptureEngine::releasePreRoll(Stream& s, bool zeroFill) {
  const int32_t recordID = s.pid > 0 ? int32_t(s.pid) : int32_t(s.pathID);
  s.preRoll.trim(s.preRollCutoff);
  s.preRoll.release([&](const PreRoll::Chunk& chunk) {
    if (!zeroFill && allZero(chunk.data)) return true;  // left out, as live silence is
    return deliverChunk(s.pathID, recordID, s.id, chunk.stampMicros, chunk.rate,
                        chunk.bytesPerFrame / 4, chunk.data.data(),
                        chunk.frames) == JX_AUDIO_CHUNK_TAKEN;
  });
  // Refused for too long (the recording paused or went): the live chunks go
  // on as they would have without a pre-roll.
  if (!s.preRoll.empty() && monotonicMicros() >= s.preRollDeadline) s.preRoll.clear();
}

}  // namespace earmark::engine
