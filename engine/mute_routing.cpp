// Mute routing: inputs of muted applications move to this run's null sink and
// back home, with retries; the mute sink's monitor reader; the sinks earlier
// runs left behind.
#include "capture_engine.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "capture_engine_parts.h"
#include "region_list.h"

namespace earmark::engine {
namespace {

constexpr uint64_t kMoveRetryMicros = 250000;
constexpr int kMoveTries = 8;

}  // namespace

void CaptureEngine::cleanLeftoverMuteSinks() {
  // Sinks of earlier runs whose process is gone: their inputs go to the
  // default sink (servers remember routing) and the sinks are removed.
  pa_context* c = pulse_.context();
  std::vector<std::pair<uint32_t, uint32_t>> leftovers;  // sink index, module
  for (const auto& [index, sink] : sinks_) {
    if (sink.name.compare(0, std::strlen(kMuteSinkPrefix), kMuteSinkPrefix) != 0) continue;
    pid_t owner = static_cast<pid_t>(std::atol(sink.name.c_str() + std::strlen(kMuteSinkPrefix)));
    if (owner == getpid() || !processAlive(owner)) leftovers.push_back({index, sink.ownerModule});
  }
  if (leftovers.empty()) return;
  ListWait wait{&pulse_, {}, PA_INVALID_INDEX};
  pulse_.waitFor(pa_context_get_sink_input_info_list(
      c,
      [](pa_context*, const pa_sink_input_info* i, int eol, void* w) {
        auto* lw = static_cast<ListWait*>(w);
        if (eol) {
          lw->pulse->signal();
          return;
        }
        lw->inputs.push_back({i->index, i->sink});
      },
      &wait));
  auto done = [](pa_context*, int, void* p) { static_cast<PulseConnection*>(p)->signal(); };
  for (auto [sinkIndex, module] : leftovers) {
    for (const SinkInputSnapshot& in : wait.inputs) {
      if (in.sink == sinkIndex && !defaultSink_.empty())
        pulse_.waitFor(
            pa_context_move_sink_input_by_name(c, in.index, defaultSink_.c_str(), done, &pulse_));
    }
    if (module != PA_INVALID_INDEX)
      pulse_.waitFor(pa_context_unload_module(c, module, done, &pulse_));
    sinks_.erase(sinkIndex);
  }
}

std::string CaptureEngine::sinkName(uint32_t index) const {
  auto it = sinks_.find(index);
  return it == sinks_.end() ? std::string() : it->second.name;
}

// ---- Moves -------------------------------------------------------------------

void CaptureEngine::moveStream(Stream& s, const std::string& target) {
  if (target.empty()) return;
  if (sinkName(s.sink) == target) {
    s.moveTarget.clear();
    return;
  }
  s.moveTarget = target;
  s.moveTries = 0;
  // Onto the mute sink only once its monitor reader runs (issued from there).
  if (target != muteSink_ || openMuteMonitor()) {
    if (pa_operation* op = pa_context_move_sink_input_by_name(pulse_.context(), s.sinkInput,
                                                              target.c_str(), nullptr, nullptr))
      pa_operation_unref(op);
  }
  armMoveTimer(s);
}

void CaptureEngine::moveHome(Stream& s) {
  if (!s.haveHome) return;
  std::string target = s.homeSink;
  bool exists = false;
  for (const auto& [index, sink] : sinks_) exists |= sink.name == target;
  if (target.empty() || !exists || target == muteSink_) target = defaultSink_;
  s.haveHome = false;
  s.homeSink.clear();
  moveStream(s, target);
}

void CaptureEngine::armMoveTimer(Stream& s) {
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(pulse_.loop());
  if (s.moveTimer) api->time_free(s.moveTimer);
  s.moveTimer = newTimer(pulse_.context(), kMoveRetryMicros, &CaptureEngine::onMoveTimer, &s);
}

void CaptureEngine::onMoveTimer(pa_mainloop_api* api, pa_time_event* event, const struct timeval*,
                                void* self) {
  auto* s = static_cast<Stream*>(self);
  CaptureEngine* e = s->owner;
  api->time_free(event);
  s->moveTimer = nullptr;
  if (s->moveTarget.empty() || e->sinkName(s->sink) == s->moveTarget) {
    s->moveTarget.clear();
    return;
  }
  // Not confirmed by a change event: ask again (a move can be lost).
  if (++s->moveTries >= kMoveTries) {
    std::fprintf(stderr, "earmark engine: input %u did not move to %s\n", s->sinkInput,
                 s->moveTarget.c_str());
    s->moveTarget.clear();
    return;
  }
  if (pa_operation* op = pa_context_move_sink_input_by_name(
          e->pulse_.context(), s->sinkInput, s->moveTarget.c_str(), nullptr, nullptr))
    pa_operation_unref(op);
  if (pa_operation* op = pa_context_get_sink_input_info(e->pulse_.context(), s->sinkInput,
                                                        &CaptureEngine::onSinkInputInfo, e))
    pa_operation_unref(op);
  s->moveTimer = newTimer(e->pulse_.context(), kMoveRetryMicros, &CaptureEngine::onMoveTimer, s);
}

bool CaptureEngine::openMuteMonitor() {
  // PulseAudio drops about 2 s of a capture moved onto a sink that has no
  // low-latency reader; with this 20 ms reader on the mute sink's monitor a
  // move loses milliseconds. PipeWire keeps a capture across moves.
  if (pipeWire_ || muteSinkIndex_ == PA_INVALID_INDEX) return true;
  if (muteKeepAlive_) return pa_stream_get_state(muteKeepAlive_) == PA_STREAM_READY;
  pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, 48000, 2};
  muteKeepAlive_ = pa_stream_new(pulse_.context(), "Earmark mute monitor", &spec, nullptr);
  if (!muteKeepAlive_) return true;
  pa_buffer_attr attr{uint32_t(-1), uint32_t(-1), uint32_t(-1), uint32_t(-1),
                      uint32_t(pa_usec_to_bytes(20000, &spec))};
  pa_stream_set_read_callback(
      muteKeepAlive_,
      [](pa_stream* ps, size_t, void*) {
        const void* d;
        size_t n;
        while (pa_stream_peek(ps, &d, &n) == 0 && n > 0) pa_stream_drop(ps);
      },
      nullptr);
  pa_stream_set_state_callback(
      muteKeepAlive_,
      [](pa_stream* ps, void* self) {
        if (pa_stream_get_state(ps) != PA_STREAM_READY) return;
        auto* e = static_cast<CaptureEngine*>(self);
        for (auto& [id, st] : e->streams_) {
          if (st->moveTarget != e->muteSink_) continue;
          if (pa_operation* op = pa_context_move_sink_input_by_name(
                  e->pulse_.context(), st->sinkInput, e->muteSink_.c_str(), nullptr, nullptr))
            pa_operation_unref(op);
        }
      },
      this);
  pa_stream_connect_record(muteKeepAlive_, sinks_[muteSinkIndex_].monitorSource.c_str(), &attr,
                           pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY));
  return false;
}

void CaptureEngine::closeMuteMonitor() { PulseConnection::releaseStream(muteKeepAlive_); }

void CaptureEngine::updateMuteMonitor() {
  // The reader stays open from the server's set-up on: one opened at the
  // moment of a mute is not low-latency yet when the input arrives, and the
  // move then loses about 2 s (a muted recording started late).
  openMuteMonitor();
}

}  // namespace earmark::engine
