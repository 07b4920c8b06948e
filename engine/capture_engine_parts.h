// Pieces the capture engine's files share: names, timers and list waits.
// Loop-thread helpers; see capture_engine.h for the locking.
#pragma once

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <vector>

#include "pulse_connection.h"

namespace earmark::engine {

// Null sinks of this engine are named kMuteSinkPrefix + pid + "_" + nonce.
constexpr const char* kMuteSinkPrefix = "earmark_mute_";

// The sink-input property that marks a recording sink's loopback (of this or
// another engine): it replays what an application records.
constexpr const char* kLoopbackTagProperty = "earmark.loopback";

inline pa_time_event* newTimer(pa_context* c, uint64_t afterMicros, pa_time_event_cb_t cb,
                               void* userdata) {
  return pa_context_rttime_new(c, pa_rtclock_now() + afterMicros, cb, userdata);
}

// Collects the results of one list query made while waiting for it.
struct SinkInputSnapshot {
  uint32_t index;
  uint32_t sink;
};

struct ListWait {
  PulseConnection* pulse;
  std::vector<SinkInputSnapshot> inputs;
  uint32_t moduleIndex = PA_INVALID_INDEX;
};

}  // namespace earmark::engine
