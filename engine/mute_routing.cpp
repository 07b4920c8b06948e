// Routing of inputs: a recording application's inputs play to a null sink of
// the recording (with a loopback to the user's sink, muted by mute); the
// inputs of a muted application that does not record move to this run's mute
// sink; both go back home, with retries. The mute sink's monitor reader; the
// sinks earlier runs left behind.
#include "capture_engine.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "capture_engine_parts.h"
#include "region_list.h"

namespace earmark::engine {
namespace {

constexpr uint64_t kMoveRetryMicros = 250000;
constexpr int kMoveTries = 8;
constexpr uint64_t kAwaitMovedAudioMicros = 2500000;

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

bool CaptureEngine::ourSink(const std::string& name) const {
  return !name.empty() && name.compare(0, std::strlen(kMuteSinkPrefix), kMuteSinkPrefix) == 0;
}

bool CaptureEngine::inputWantsMute(uint32_t sinkInput) {
  for (Stream* s : streamsOfInput(sinkInput))
    if (App* app = appByPath(s->pathID); app && app->mute) return true;
  return false;
}

std::string CaptureEngine::wantedSink(uint32_t sinkInput) {
  std::string recordSink;
  for (Stream* s : streamsOfInput(sinkInput)) {
    App* app = appByPath(s->pathID);
    if (!app || !app->recording || app->rec.name.empty()) continue;
    if (sinkName(s->sink) == app->rec.name) return app->rec.name;  // stays where it is
    if (recordSink.empty()) recordSink = app->rec.name;
  }
  if (!recordSink.empty()) return recordSink;
  if (inputWantsMute(sinkInput) && muteSinkIndex_ != PA_INVALID_INDEX) return muteSink_;
  return {};
}

void CaptureEngine::routeInput(uint32_t sinkInput) {
  // The primary stream holds the input's move and its home sink.
  Stream* p = primaryStream(sinkInput);
  if (!p) return;
  const std::string target = wantedSink(sinkInput);
  if (target.empty()) {
    moveHome(*p);
  } else if (sinkName(p->sink) != target || !p->moveTarget.empty()) {
    if (!p->haveHome) {
      const std::string current = sinkName(p->sink);
      p->homeSink = ourSink(current) ? std::string() : current;
      p->haveHome = true;
    }
    moveStream(*p, target);
    // PulseAudio resumes a moved input after what its old sink had already
    // rendered of it (up to 2 s ahead on an idle sink): the new sink's silence
    // before that is no part of what played, and a capture started on the old
    // sink would not have had it either.
    if (target != muteSink_)
      for (Stream* s : streamsOfInput(sinkInput))
        s->awaitAudioUntil = monotonicMicros() + kAwaitMovedAudioMicros;
  }
  updateLoopbackMutes();
}

// ---- Recording sinks -----------------------------------------------------------

namespace {

// The loopback's sink input: of its module (PulseAudio) or carrying its tag
// (pipewire-pulse gives module streams no owner).
struct ModuleInputs {
  PulseConnection* pulse;
  uint32_t module;
  std::string tag;
  uint32_t input = PA_INVALID_INDEX;
};

constexpr const char* kLoopbackLatencyMillis = "20";

}  // namespace

void CaptureEngine::openRecordSink(App& app) {
  // PipeWire keeps a capture across a move (measured: no gap, no repeat), so
  // there mute moves the inputs and the user hears them without a loopback.
  if (!app.rec.name.empty() || pipeWire_) return;
  pa_context* c = pulse_.context();
  // The loopback plays where the application's first input plays now.
  std::string home = defaultSink_;
  for (uint64_t id : app.streams) {
    const Stream& s = *streams_[id];
    const std::string current = s.haveHome ? s.homeSink : sinkName(s.sink);
    if (!current.empty() && !ourSink(current)) {
      home = current;
      break;
    }
  }
  std::random_device random;
  char nonce[16];
  std::snprintf(nonce, sizeof nonce, "%08x", random());
  const std::string name = std::string(kMuteSinkPrefix) + std::to_string(getpid()) + "_rec" +
                           std::to_string(app.pathID) + "_" + nonce;
  auto loaded = [](pa_context*, uint32_t index, void* w) {
    auto* lw = static_cast<ListWait*>(w);
    lw->moduleIndex = index;
    lw->pulse->signal();
  };
  ListWait sinkWait{&pulse_, {}, PA_INVALID_INDEX};
  const std::string sinkArgs =
      "sink_name=" + name + " sink_properties=device.description=Earmark-recording";
  pulse_.waitFor(
      pa_context_load_module(c, "module-null-sink", sinkArgs.c_str(), loaded, &sinkWait));
  if (sinkWait.moduleIndex == PA_INVALID_INDEX) {
    std::fprintf(stderr, "earmark engine: no recording sink: %s\n",
                 pa_strerror(pa_context_errno(c)));
    return;
  }
  // Inputs move onto it once its reader runs; the loopback joins a sink
  // that already runs at that reader's latency.
  app.rec.reader = openMonitorReader(
      name + ".monitor",
      [](pa_stream*, void* self) { static_cast<PulseConnection*>(self)->signal(); }, &pulse_);
  for (int i = 0;
       i < 20 && app.rec.reader && pa_stream_get_state(app.rec.reader) == PA_STREAM_CREATING; ++i)
    pulse_.wait(100);
  // A new null sink renders its first block at its longest latency (2 s on
  // PulseAudio) whatever its readers ask; suspending and resuming it starts
  // it again at theirs.
  auto done = [](pa_context*, int, void* p) { static_cast<PulseConnection*>(p)->signal(); };
  if (!pipeWire_) {
    pulse_.waitFor(pa_context_suspend_sink_by_name(c, name.c_str(), 1, done, &pulse_));
    pulse_.waitFor(pa_context_suspend_sink_by_name(c, name.c_str(), 0, done, &pulse_));
  }
  ListWait loopWait{&pulse_, {}, PA_INVALID_INDEX};
  std::string loopArgs = "source=" + name +
                         ".monitor source_dont_move=true latency_msec=" + kLoopbackLatencyMillis +
                         " sink_input_properties=" + kLoopbackTagProperty + "=" + name;
  if (!home.empty()) loopArgs += " sink=" + home;
  pulse_.waitFor(pa_context_load_module(c, "module-loopback", loopArgs.c_str(), loaded, &loopWait));
  ModuleInputs found{&pulse_, loopWait.moduleIndex, name};
  // pipewire-pulse makes the loopback's streams a moment after the module.
  for (int attempt = 0;
       attempt < 40 && loopWait.moduleIndex != PA_INVALID_INDEX && found.input == PA_INVALID_INDEX;
       ++attempt) {
    if (attempt) pulse_.wait(25);
    pulse_.waitFor(pa_context_get_sink_input_info_list(
        c,
        [](pa_context*, const pa_sink_input_info* i, int eol, void* w) {
          auto* f = static_cast<ModuleInputs*>(w);
          if (eol) {
            f->pulse->signal();
            return;
          }
          const char* tag = pa_proplist_gets(i->proplist, kLoopbackTagProperty);
          if ((f->module != PA_INVALID_INDEX && i->owner_module == f->module) ||
              (tag && f->tag == tag))
            f->input = i->index;
        },
        &found));
  }
  if (loopWait.moduleIndex == PA_INVALID_INDEX || found.input == PA_INVALID_INDEX) {
    std::fprintf(stderr, "earmark engine: no loopback for the recording sink\n");
    closeMonitorReader(app.rec.reader);
    if (loopWait.moduleIndex != PA_INVALID_INDEX)
      pulse_.waitFor(pa_context_unload_module(c, loopWait.moduleIndex, done, &pulse_));
    pulse_.waitFor(pa_context_unload_module(c, sinkWait.moduleIndex, done, &pulse_));
    return;
  }
  pulse_.waitFor(
      pa_context_get_sink_info_by_name(c, name.c_str(), &CaptureEngine::onSinkInfo, this));
  app.rec.name = name;
  app.rec.sinkModule = sinkWait.moduleIndex;
  app.rec.loopModule = loopWait.moduleIndex;
  app.rec.loopInput = found.input;
  app.rec.loopMuted = false;
  updateLoopbackMutes();
}

void CaptureEngine::updateLoopbackMutes() {
  for (auto& a : apps_) {
    if (a->rec.name.empty()) continue;
    // Muted when an application of any input on it is muted.
    bool mute = a->mute;
    for (auto& [id, s] : streams_)
      if (sinkName(s->sink) == a->rec.name || s->moveTarget == a->rec.name)
        mute |= inputWantsMute(s->sinkInput);
    if (mute == a->rec.loopMuted) continue;
    a->rec.loopMuted = mute;
    if (pa_operation* op = pa_context_set_sink_input_mute(pulse_.context(), a->rec.loopInput, mute,
                                                          nullptr, nullptr))
      pa_operation_unref(op);
  }
}

void CaptureEngine::closeRecordSink(App& app) {
  if (app.rec.name.empty()) return;
  pa_context* c = pulse_.context();
  auto done = [](pa_context*, int, void* p) { static_cast<PulseConnection*>(p)->signal(); };
  // The inputs leave before the sink goes (a removed sink's inputs would go to
  // the default sink, not home).
  for (auto& [id, s] : streams_) {
    if (sinkName(s->sink) != app.rec.name || s->moveTarget.empty()) continue;
    pulse_.waitFor(
        pa_context_move_sink_input_by_name(c, s->sinkInput, s->moveTarget.c_str(), done, &pulse_));
  }
  closeMonitorReader(app.rec.reader);
  pulse_.waitFor(pa_context_unload_module(c, app.rec.loopModule, done, &pulse_));
  pulse_.waitFor(pa_context_unload_module(c, app.rec.sinkModule, done, &pulse_));
  app.rec = App::RecordSink{};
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
  if (target.empty() || !exists || ourSink(target)) target = defaultSink_;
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
  muteKeepAlive_ = openMonitorReader(
      sinks_[muteSinkIndex_].monitorSource,
      [](pa_stream* ps, void* self) {
        if (pa_stream_get_state(ps) != PA_STREAM_READY) return;
        auto* e = static_cast<CaptureEngine*>(self);
        // As with a recording sink: an idle null sink renders its next block
        // at its longest latency; suspending and resuming it starts it again
        // at the reader's, so an input moved onto it is not held back.
        pa_context* c = e->pulse_.context();
        for (int suspend : {1, 0})
          if (pa_operation* op = pa_context_suspend_sink_by_name(c, e->muteSink_.c_str(), suspend,
                                                                 nullptr, nullptr))
            pa_operation_unref(op);
        for (auto& [id, st] : e->streams_) {
          if (st->moveTarget != e->muteSink_) continue;
          if (pa_operation* op = pa_context_move_sink_input_by_name(
                  e->pulse_.context(), st->sinkInput, e->muteSink_.c_str(), nullptr, nullptr))
            pa_operation_unref(op);
        }
      },
      this);
  return !muteKeepAlive_;
}

pa_stream* CaptureEngine::openMonitorReader(const std::string& source,
                                            pa_stream_notify_cb_t onState, void* userdata) {
  pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, 48000, 2};
  pa_stream* reader = pa_stream_new(pulse_.context(), "Earmark monitor", &spec, nullptr);
  if (!reader) return nullptr;
  pa_buffer_attr attr{uint32_t(-1), uint32_t(-1), uint32_t(-1), uint32_t(-1),
                      uint32_t(pa_usec_to_bytes(20000, &spec))};
  pa_stream_set_read_callback(
      reader,
      [](pa_stream* ps, size_t, void*) {
        const void* d;
        size_t n;
        while (pa_stream_peek(ps, &d, &n) == 0 && n > 0) pa_stream_drop(ps);
      },
      nullptr);
  pa_stream_set_state_callback(reader, onState, userdata);
  if (pa_stream_connect_record(reader, source.c_str(), &attr,
                               pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY)) < 0)
    closeMonitorReader(reader);
  return reader;
}

void CaptureEngine::closeMonitorReader(pa_stream*& reader) {
  PulseConnection::releaseStream(reader);
}

void CaptureEngine::closeMuteMonitor() { closeMonitorReader(muteKeepAlive_); }

void CaptureEngine::updateMuteMonitor() {
  // The reader runs while an application is muted, and only then: it makes
  // the server render the mute sink every 20 ms. Recordings play to sinks of
  // their own, so a reader opened at the moment of a mute costs none of them
  // their start.
  bool anyMuted = false;
  for (auto& a : apps_) anyMuted |= a->mute;
  if (anyMuted)
    openMuteMonitor();
  else
    closeMuteMonitor();
}

}  // namespace earmark::engine
