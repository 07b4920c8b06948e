// Zero fill: an application that is recorded with zero fill but plays
// nothing gets silent chunks at the real-time rate.
#include "capture_engine.h"

#include <vector>

#include "capture_engine_parts.h"

namespace earmark::engine {
namespace {

constexpr uint64_t kFillCadenceMicros = 20000;

}  // namespace

// ---- Zero-fill ---------------------------------------------------------------

void CaptureEngine::updateFill(App& app) {
  const bool needed = app.recording && app.zeroFill && app.streams.empty();
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(pulse_.loop());
  if (!needed) {
    if (app.fillTimer) {
      api->time_free(app.fillTimer);
      app.fillTimer = nullptr;
    }
    return;
  }
  // A running timer keeps its time base, so repeated calls do not restart the stamps.
  if (app.fillTimer) return;
  // The stream ID is kept from one fill to the next, while the time base and frame count start
  // over.
  if (app.fillStreamID == 0) app.fillStreamID = nextStreamID_++;
  app.fillBaseMicros = monotonicMicros();
  app.fillFrames = 0;
  app.fillTimer = newTimer(pulse_.context(), kFillCadenceMicros, &CaptureEngine::onFillTimer, &app);
}

void CaptureEngine::onFillTimer(pa_mainloop_api* api, pa_time_event* event, const struct timeval*,
                                void* self) {
  auto* app = static_cast<App*>(self);
  // The timer fires once, so it is released and the pointer cleared before runFill, which may
  // store a new one.
  api->time_free(event);
  app->fillTimer = nullptr;
  app->owner->runFill(*app);
}

void CaptureEngine::runFill(App& app) {
  const uint32_t rate = app.lastRate, channels = app.lastChannels ? app.lastChannels : 2;
  const uint64_t chunk = rate * StreamChunker::kMinMillis / 1000;
  std::vector<uint8_t> zeros(chunk * 4 * channels, 0);
  // The amount due follows elapsed time, not timer ticks, so a late tick catches up. At 48000 Hz a
  // chunk is 960 frames; 50 ms after the base 2400 are due, giving two chunks stamped 0 and 20 ms
  // past it, with 480 frames left for later.
  const uint64_t due = (monotonicMicros() - app.fillBaseMicros) * rate / 1000000u;
  while (due >= app.fillFrames + chunk) {
    uint64_t stamp = app.fillBaseMicros + app.fillFrames * 1000000u / rate;
    app.fillFrames += chunk;
    deliverChunk(app.pathID, int32_t(app.pathID), app.fillStreamID, stamp, rate, channels,
                 zeros.data(), chunk);
  }
  if (app.recording && app.zeroFill && app.streams.empty())
    app.fillTimer =
        newTimer(pulse_.context(), kFillCadenceMicros, &CaptureEngine::onFillTimer, &app);
}

}  // namespace earmark::engine
