#include "capture_engine.h"

#include "AudioTypes.h"
#include "process_table.h"
#include "region_list.h"
#include "shareRegion.h"
#include "share_region.h"
#include "streamFormat.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

namespace earmark::engine {
namespace {

constexpr const char* kMuteSinkPrefix = "earmark_mute_";
constexpr uint64_t kMoveRetryMicros = 250000;
constexpr int kMoveTries = 8;
constexpr uint64_t kFillCadenceMicros = 20000;
constexpr uint64_t kMaxGapFillMicros = 5000000;
// How often the applications' processes are looked for (messages 1 and 2).
constexpr int kProcessScanMillis = 500;

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

bool allZero(const uint8_t* data, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i)
    if (data[i]) return false;
  return true;
}

pid_t propPid(const pa_proplist* props) {
  const char* v = props ? pa_proplist_gets(props, PA_PROP_APPLICATION_PROCESS_ID) : nullptr;
  return v ? static_cast<pid_t>(std::atol(v)) : 0;
}

std::string propBinary(const pa_proplist* props) {
  const char* v = props ? pa_proplist_gets(props, PA_PROP_APPLICATION_PROCESS_BINARY) : nullptr;
  return v ? v : "";
}

pa_time_event* newTimer(pa_context* c, uint64_t afterMicros, pa_time_event_cb_t cb,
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

}  // namespace

CaptureEngine::CaptureEngine() = default;

CaptureEngine::~CaptureEngine() {
  if (started_) stop();
}

// ---- Region ----------------------------------------------------------------

int CaptureEngine::clearLostRegions(const std::string& listFile) {
  listFile_ = listFile;
  return removeLostRegions(listFile);
}

bool CaptureEngine::createRegion(std::string* error) {
  regionName_ =
      std::string(kRegionPrefix) + std::to_string(getuid()) + "-" + std::to_string(getpid());
  shareRegion::unlinkName(regionName_);  // left by an earlier process with our ID
  const size_t size = std::max<size_t>(regionSize_, JX_AUDIO_SHARE_MEMORY_SIZE);
  region_.reset(shareRegion::create(regionName_, size));
  if (!region_) {
    *error = "cannot create the shared region " + regionName_;
    return false;
  }
  earmark_engine_set_global_region(region_->base(), region_->size());
  if (!listFile_.empty()) {
    auto entries = readRegionList(listFile_);
    entries.push_back({regionName_, getpid()});
    writeRegionList(listFile_, entries);
  }
  return true;
}

void CaptureEngine::destroyRegion() {
  if (!region_) return;
  earmark_engine_set_global_region(nullptr, 0);
  region_.reset();
  shareRegion::unlinkName(regionName_);
  if (!listFile_.empty()) {
    auto entries = readRegionList(listFile_);
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const RegionEntry& e) { return e.name == regionName_; }),
                  entries.end());
    writeRegionList(listFile_, entries);
  }
}

// ---- Start and stop -------------------------------------------------------

int CaptureEngine::start(const JxAudioRecordServerParams& params) {
  if (started_) return 0;
  params_ = params;
  std::string error;
  if (!pulse_.connect(params.serviceName && *params.serviceName ? params.serviceName : "Earmark",
                      &error)) {
    std::fprintf(stderr, "earmark engine: no audio server: %s\n", error.c_str());
    return -1;
  }
  if (!createRegion(&error)) {
    std::fprintf(stderr, "earmark engine: %s\n", error.c_str());
    pulse_.disconnect();
    return -2;
  }

  {
    PulseConnection::Lock lock(pulse_);
    pa_context* c = pulse_.context();
    pulse_.waitFor(pa_context_get_server_info(c, &CaptureEngine::onServerInfo, this));
    pulse_.waitFor(pa_context_get_sink_info_list(c, &CaptureEngine::onSinkInfo, this));
    cleanLeftoverMuteSinks();

    std::random_device random;
    char nonce[16];
    std::snprintf(nonce, sizeof nonce, "%08x", random());
    muteSink_ = std::string(kMuteSinkPrefix) + std::to_string(getpid()) + "_" + nonce;
    std::string args =
        "sink_name=" + muteSink_ + " sink_properties=device.description=Earmark-mute";
    ListWait wait{&pulse_, {}, PA_INVALID_INDEX};
    pulse_.waitFor(pa_context_load_module(
        c, "module-null-sink", args.c_str(),
        [](pa_context*, uint32_t index, void* w) {
          auto* lw = static_cast<ListWait*>(w);
          lw->moduleIndex = index;
          lw->pulse->signal();
        },
        &wait));
    muteModule_ = wait.moduleIndex;
    pulse_.waitFor(pa_context_get_sink_info_list(c, &CaptureEngine::onSinkInfo, this));
    for (const auto& [index, sink] : sinks_)
      if (sink.name == muteSink_) muteSinkIndex_ = index;
    if (muteSinkIndex_ == PA_INVALID_INDEX)
      std::fprintf(stderr,
                   "earmark engine: the mute sink could not be created; mute is unavailable\n");

    eventListener_ = pulse_.addEventListener(
        pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK_INPUT | PA_SUBSCRIPTION_MASK_SINK |
                               PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_CLIENT),
        [this](pa_subscription_event_type_t t, uint32_t index) {
          onSubscription(pulse_.context(), t, index, this);
        });
    pulse_.waitFor(pa_context_get_sink_input_info_list(c, &CaptureEngine::onSinkInputInfo, this));
  }

  started_ = true;
  monitorStop_ = false;
  monitor_ = std::thread([this] { monitorProcesses(); });
  return 0;
}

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

int CaptureEngine::stop() {
  if (!started_) return 0;
  stopAllRecording();
  removeAllApps();
  {
    std::lock_guard<std::mutex> lock(monitorMutex_);
    monitorStop_ = true;
  }
  monitorWake_.notify_all();
  if (monitor_.joinable()) monitor_.join();
  {
    PulseConnection::Lock lock(pulse_);
    pa_context* c = pulse_.context();
    auto done = [](pa_context*, int, void* p) { static_cast<PulseConnection*>(p)->signal(); };
    closeMuteMonitor();
    if (muteModule_ != PA_INVALID_INDEX)
      pulse_.waitFor(pa_context_unload_module(c, muteModule_, done, &pulse_));
    muteModule_ = PA_INVALID_INDEX;
    muteSinkIndex_ = PA_INVALID_INDEX;
    pulse_.removeEventListener(eventListener_);
  }
  pulse_.disconnect();
  destroyRegion();
  sinks_.clear();
  started_ = false;
  return 0;
}

// ---- Applications ---------------------------------------------------------

CaptureEngine::App* CaptureEngine::appByPath(uint32_t pathID) {
  for (auto& a : apps_)
    if (a->pathID == pathID) return a.get();
  return nullptr;
}

uint32_t CaptureEngine::pathIDForApp(const std::string& appPath) {
  if (!started_) return 0;
  PulseConnection::Lock lock(pulse_);
  for (auto& a : apps_)
    if (a->path == appPath) return a->pathID;
  return 0;
}

uint32_t CaptureEngine::addApp(const std::string& appPath) {
  if (!started_) return 0;
  auto program = resolveAppProgram(appPath);
  if (!program) return 0;
  PulseConnection::Lock lock(pulse_);
  for (auto& a : apps_)
    if (a->path == appPath) return a->pathID;
  auto app = std::make_unique<App>();
  app->owner = this;
  app->pathID = nextPathID_++;
  app->path = appPath;
  app->program = *program;
  uint32_t id = app->pathID;
  apps_.push_back(std::move(app));
  refreshSinkInputs();
  return id;
}

int CaptureEngine::loadApp(uint32_t pathID) {
  if (!started_) return -1;
  std::string executable;
  std::vector<std::string> argv;
  ChildSupervisor::SpawnOptions options;
  options.newSession = true;
  {
    PulseConnection::Lock lock(pulse_);
    App* app = appByPath(pathID);
    if (!app) return -1;
    executable = app->program.executable;
    argv = app->program.argv;
    // A muted application starts on the mute sink, so nothing is heard first.
    if (app->mute && muteSinkIndex_ != PA_INVALID_INDEX)
      options.environment.push_back("PULSE_SINK=" + muteSink_);
  }
  std::string error;
  pid_t pid = supervisor_.spawn(executable, argv, options, {}, {}, &error);
  if (pid < 0) {
    std::fprintf(stderr, "earmark engine: cannot launch %s: %s\n", executable.c_str(),
                 error.c_str());
    return -1;
  }
  PulseConnection::Lock lock(pulse_);
  if (App* app = appByPath(pathID)) app->session = pid;
  {
    std::lock_guard<std::mutex> kick(monitorMutex_);
    monitorKick_ = true;  // report the launched application at once
  }
  monitorWake_.notify_all();
  return 0;
}

int CaptureEngine::pathStatus(uint32_t pathID) {
  if (!started_) return 0;
  PulseConnection::Lock lock(pulse_);
  App* app = appByPath(pathID);
  return app && app->running ? JX_PATH_STATUS_LOADED : 0;
}

int CaptureEngine::removeAllApps() {
  if (!started_) return 0;
  PulseConnection::Lock lock(pulse_);
  std::vector<uint64_t> ids;
  for (auto& [id, s] : streams_) ids.push_back(id);
  for (uint64_t id : ids) {
    Stream& s = *streams_[id];
    stopCapture(s, true);
    moveHome(s);
    removeStream(id, false);
  }
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(pulse_.loop());
  for (auto& a : apps_)
    if (a->fillTimer) {
      api->time_free(a->fillTimer);
      a->fillTimer = nullptr;
    }
  apps_.clear();
  unmatchedInputs_.clear();
  // Let the moves home go out before the caller disconnects.
  pa_operation* drain =
      pa_context_get_server_info(pulse_.context(), &CaptureEngine::onServerInfo, this);
  pulse_.waitFor(drain);
  return 0;
}

// ---- Recording -----------------------------------------------------------

int CaptureEngine::startRecording(uint32_t pathID) {
  if (!started_) return -1;
  PulseConnection::Lock lock(pulse_);
  App* app = appByPath(pathID);
  if (!app) return -1;
  if (app->recording) return 0;
  app->recording = true;
  emitStatus(pathID, 0, JX_RECORDER_MSG_RECORD_STARTED);
  for (uint64_t id : app->streams) {
    Stream& s = *streams_[id];
    s.stoppedByCaller = false;
    startCapture(s);
  }
  updateFill(*app);
  return 0;
}

int CaptureEngine::stopRecording(uint32_t pathID) {
  if (!started_) return -1;
  PulseConnection::Lock lock(pulse_);
  App* app = appByPath(pathID);
  if (!app) return -1;
  if (!app->recording) return 0;
  for (uint64_t id : app->streams) {
    Stream& s = *streams_[id];
    stopCapture(s, true);
    moveHome(s);
  }
  app->mute = false;
  updateMuteMonitor();
  app->recording = false;
  updateFill(*app);
  emitStatus(pathID, 0, JX_RECORDER_MSG_RECORD_STOPPED);
  return 0;
}

int CaptureEngine::stopAllRecording() {
  std::vector<uint32_t> ids;
  {
    if (!started_) return 0;
    PulseConnection::Lock lock(pulse_);
    for (auto& a : apps_)
      if (a->recording) ids.push_back(a->pathID);
  }
  for (uint32_t id : ids) stopRecording(id);
  return 0;
}

int CaptureEngine::stopStream(uint32_t pathID, uint64_t streamID) {
  if (!started_) return -1;
  PulseConnection::Lock lock(pulse_);
  auto it = streams_.find(streamID);
  if (it == streams_.end() || it->second->pathID != pathID) return -1;
  it->second->stoppedByCaller = true;
  stopCapture(*it->second, true);
  return 0;
}

bool CaptureEngine::isRecording(uint32_t pathID) {
  if (!started_) return false;
  PulseConnection::Lock lock(pulse_);
  App* app = appByPath(pathID);
  return app && app->recording;
}

bool CaptureEngine::anyRecording() {
  if (!started_) return false;
  PulseConnection::Lock lock(pulse_);
  for (auto& a : apps_)
    if (a->recording) return true;
  return false;
}

int CaptureEngine::setMute(uint32_t pathID, bool mute) {
  if (!started_) return -1;
  PulseConnection::Lock lock(pulse_);
  App* app = appByPath(pathID);
  if (!app) return -1;
  if (mute && muteSinkIndex_ == PA_INVALID_INDEX) return -1;
  app->mute = mute;
  updateMuteMonitor();
  for (uint64_t id : app->streams) {
    Stream& s = *streams_[id];
    if (!mute) {
      moveHome(s);
    } else if (s.sink != muteSinkIndex_ || !s.moveTarget.empty()) {
      if (!s.haveHome) {
        s.homeSink = sinkName(s.sink);
        s.haveHome = true;
      }
      moveStream(s, muteSink_);
    }
  }
  return 0;
}

int CaptureEngine::setZeroFill(uint32_t pathID, bool zeroFill) {
  if (!started_) return -1;
  PulseConnection::Lock lock(pulse_);
  App* app = appByPath(pathID);
  if (!app) return -1;
  app->zeroFill = zeroFill;
  for (uint64_t id : app->streams) streams_[id]->zeroFill.reset();
  updateFill(*app);
  return 0;
}

int CaptureEngine::setStreamZeroFill(uint32_t pathID, uint64_t streamID, bool zeroFill) {
  if (!started_) return -1;
  PulseConnection::Lock lock(pulse_);
  auto it = streams_.find(streamID);
  if (it == streams_.end() || it->second->pathID != pathID) return -1;
  it->second->zeroFill = zeroFill;
  return 0;
}

std::string CaptureEngine::muteSinkName() {
  if (!started_) return {};
  PulseConnection::Lock lock(pulse_);
  return muteSink_;
}

// ---- Server events --------------------------------------------------------

void CaptureEngine::onSubscription(pa_context* c, pa_subscription_event_type_t t, uint32_t index,
                                   void* self) {
  auto* e = static_cast<CaptureEngine*>(self);
  unsigned facility = t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
  unsigned kind = t & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
  switch (facility) {
    case PA_SUBSCRIPTION_EVENT_SINK_INPUT:
      if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
        e->handleSinkInputGone(index);
      } else if (pa_operation* op =
                     pa_context_get_sink_input_info(c, index, &CaptureEngine::onSinkInputInfo, e)) {
        pa_operation_unref(op);
      }
      break;
    case PA_SUBSCRIPTION_EVENT_SINK:
      if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
        e->sinks_.erase(index);
      } else if (pa_operation* op =
                     pa_context_get_sink_info_by_index(c, index, &CaptureEngine::onSinkInfo, e)) {
        pa_operation_unref(op);
      }
      break;
    case PA_SUBSCRIPTION_EVENT_SERVER:
      if (pa_operation* op = pa_context_get_server_info(c, &CaptureEngine::onServerInfo, e))
        pa_operation_unref(op);
      break;
    case PA_SUBSCRIPTION_EVENT_CLIENT:
      // A client's process properties may now let an unmatched input match.
      if (kind != PA_SUBSCRIPTION_EVENT_REMOVE) e->refreshSinkInputs();
      break;
    default:
      break;
  }
}

void CaptureEngine::refreshSinkInputs() {
  for (uint32_t index : unmatchedInputs_) {
    if (pa_operation* op = pa_context_get_sink_input_info(pulse_.context(), index,
                                                          &CaptureEngine::onSinkInputInfo, this))
      pa_operation_unref(op);
  }
}

void CaptureEngine::onServerInfo(pa_context*, const pa_server_info* info, void* self) {
  auto* e = static_cast<CaptureEngine*>(self);
  if (info && info->default_sink_name) e->defaultSink_ = info->default_sink_name;
  if (info && info->server_name)
    e->pipeWire_ = std::strstr(info->server_name, "PipeWire") != nullptr;
  e->pulse_.signal();
}

void CaptureEngine::onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* self) {
  auto* e = static_cast<CaptureEngine*>(self);
  if (eol) {
    e->pulse_.signal();
    return;
  }
  SinkInfo& sink = e->sinks_[info->index];
  sink.name = info->name ? info->name : "";
  sink.monitorSource = info->monitor_source_name ? info->monitor_source_name : "";
  sink.channelMap = info->channel_map;
  sink.ownerModule = info->owner_module;
  // Streams waiting for this sink's details can start now.
  for (auto& [id, s] : e->streams_) {
    App* app = e->appByPath(s->pathID);
    if (app && app->recording && !s->stoppedByCaller && !s->capture && s->sink == info->index)
      e->startCapture(*s);
  }
}

void CaptureEngine::onSinkInputInfo(pa_context* c, const pa_sink_input_info* info, int eol,
                                    void* self) {
  auto* e = static_cast<CaptureEngine*>(self);
  if (eol) {
    e->pulse_.signal();
    return;
  }
  if (!info) return;
  if (propPid(info->proplist) == 0 && propBinary(info->proplist).empty() &&
      info->client != PA_INVALID_INDEX && !e->streamBySinkInput(info->index)) {
    // Native PipeWire clients keep their process on the client object.
    struct Lookup {
      CaptureEngine* engine;
      uint32_t sinkInput;
      uint32_t sink;
      uint32_t rate;
    };
    auto* lookup = new Lookup{e, info->index, info->sink, info->sample_spec.rate};
    pa_operation* op = pa_context_get_client_info(
        c, info->client,
        [](pa_context*, const pa_client_info* ci, int eol2, void* p) {
          auto* l = static_cast<Lookup*>(p);
          if (eol2) {
            delete l;
            return;
          }
          if (!ci) return;
          pid_t pid = propPid(ci->proplist);
          App* app = l->engine->matchApp(pid, propBinary(ci->proplist));
          if (app && !l->engine->streamBySinkInput(l->sinkInput)) {
            l->engine->unmatchedInputs_.erase(l->sinkInput);
            l->engine->addStream(*app, l->sinkInput, pid, l->rate, l->sink);
          } else if (!app) {
            l->engine->unmatchedInputs_.insert(l->sinkInput);
          }
        },
        lookup);
    if (op)
      pa_operation_unref(op);
    else
      delete lookup;
    return;
  }
  e->handleSinkInput(*info);
}

CaptureEngine::Stream* CaptureEngine::streamBySinkInput(uint32_t sinkInput) {
  auto it = streamOfSinkInput_.find(sinkInput);
  if (it == streamOfSinkInput_.end()) return nullptr;
  auto s = streams_.find(it->second);
  return s == streams_.end() ? nullptr : s->second.get();
}

CaptureEngine::App* CaptureEngine::matchApp(pid_t pid, const std::string& binary) {
  if (pid == getpid()) return nullptr;  // the engine's own process plays nothing worth capturing
  for (auto& a : apps_)
    if (!binary.empty() && equalsIgnoringCase(binary, a->program.programName)) return a.get();
  if (pid > 0) {
    std::optional<ProcessInfo> process = readProcess(pid);
    if (!process) return nullptr;
    for (auto& a : apps_) {
      if (a->session > 0 && process->sessionID == a->session) return a.get();
      if (processHasProgramName(*process, a->program.programName)) return a.get();
    }
  }
  return nullptr;
}

void CaptureEngine::handleSinkInput(const pa_sink_input_info& info) {
  if (Stream* s = streamBySinkInput(info.index)) {
    s->sink = info.sink;
    if (!s->moveTarget.empty() && sinkName(info.sink) == s->moveTarget) {
      s->moveTarget.clear();
      if (s->moveTimer) {
        pa_threaded_mainloop_get_api(pulse_.loop())->time_free(s->moveTimer);
        s->moveTimer = nullptr;
      }
    }
    App* app = appByPath(s->pathID);
    if (app && app->recording && !s->stoppedByCaller && !s->capture) startCapture(*s);
    return;
  }
  pid_t pid = propPid(info.proplist);
  App* app = matchApp(pid, propBinary(info.proplist));
  if (!app) {
    unmatchedInputs_.insert(info.index);
    return;
  }
  unmatchedInputs_.erase(info.index);
  addStream(*app, info.index, pid, info.sample_spec.rate, info.sink);
}

void CaptureEngine::addStream(App& app, uint32_t sinkInput, pid_t pid, uint32_t rate,
                              uint32_t sink) {
  auto stream = std::make_unique<Stream>();
  Stream& s = *stream;
  s.owner = this;
  s.id = nextStreamID_++;
  s.pathID = app.pathID;
  s.sinkInput = sinkInput;
  s.pid = pid;
  s.rate = rate ? rate : 48000;
  s.sink = sink;
  streamOfSinkInput_[sinkInput] = s.id;
  streams_[s.id] = std::move(stream);
  app.streams.push_back(s.id);
  app.lastRate = s.rate;
  if (sink == muteSinkIndex_ && sink != PA_INVALID_INDEX) {
    s.haveHome = true;  // started on the mute sink: its home is the default sink
    s.homeSink.clear();
  }
  if (app.mute && sink != muteSinkIndex_ && muteSinkIndex_ != PA_INVALID_INDEX) {
    s.homeSink = sinkName(sink);
    s.haveHome = true;
    moveStream(s, muteSink_);
  } else if (!app.mute && sink == muteSinkIndex_ && sink != PA_INVALID_INDEX) {
    moveHome(s);
  }
  if (app.recording) {
    emitStatus(app.pathID, s.id, JX_RECORDER_MSG_STREAM_ADDED);
    startCapture(s);
  }
  updateFill(app);
}

void CaptureEngine::handleSinkInputGone(uint32_t index) {
  unmatchedInputs_.erase(index);
  if (Stream* s = streamBySinkInput(index)) removeStream(s->id, true);
}

void CaptureEngine::removeStream(uint64_t id, bool announce) {
  auto it = streams_.find(id);
  if (it == streams_.end()) return;
  Stream& s = *it->second;
  stopCapture(s, true);
  if (s.moveTimer) {
    pa_threaded_mainloop_get_api(pulse_.loop())->time_free(s.moveTimer);
    s.moveTimer = nullptr;
  }
  uint32_t pathID = s.pathID;
  streamOfSinkInput_.erase(s.sinkInput);
  streams_.erase(it);
  if (App* app = appByPath(pathID)) {
    app->streams.erase(std::remove(app->streams.begin(), app->streams.end(), id),
                       app->streams.end());
    if (announce && app->recording) emitStatus(pathID, id, JX_RECORDER_MSG_STREAM_REMOVED);
    updateFill(*app);
  }
}

std::string CaptureEngine::sinkName(uint32_t index) const {
  auto it = sinks_.find(index);
  return it == sinks_.end() ? std::string() : it->second.name;
}

// ---- Capture streams ------------------------------------------------------

void CaptureEngine::startCapture(Stream& s) {
  if (s.capture) return;
  auto sink = sinks_.find(s.sink);
  if (sink == sinks_.end() || sink->second.monitorSource.empty())
    return;  // retried when the sink is known
  const pa_channel_map& map = sink->second.channelMap;
  pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, s.rate, map.channels ? map.channels : uint8_t(2)};
  if (!pa_sample_spec_valid(&spec)) return;
  uint32_t bytesPerFrame = uint32_t(pa_frame_size(&spec));
  if (!s.chunker || s.chunker->sampleRate() != spec.rate ||
      s.chunker->bytesPerFrame() != bytesPerFrame) {
    if (s.chunker) deliver(s, true);
    s.chunker = std::make_unique<StreamChunker>(spec.rate, bytesPerFrame);
  }
  s.captureChannels = spec.channels;
  s.capture =
      pa_stream_new(pulse_.context(), "Earmark capture", &spec, map.channels ? &map : nullptr);
  if (!s.capture) return;
  if (pa_stream_set_monitor_stream(s.capture, s.sinkInput) < 0) {
    pa_stream_unref(s.capture);
    s.capture = nullptr;
    return;
  }
  pa_stream_set_read_callback(s.capture, &CaptureEngine::onStreamRead, &s);
  pa_stream_set_state_callback(s.capture, &CaptureEngine::onStreamState, &s);
  // 20 ms fragments with adjusted latency; without them the server sends 2 s bursts.
  pa_buffer_attr attr{uint32_t(-1), uint32_t(-1), uint32_t(-1), uint32_t(-1),
                      uint32_t(pa_usec_to_bytes(20000, &spec))};
  s.captureSink = s.sink;
  if (pa_stream_connect_record(s.capture, sink->second.monitorSource.c_str(), &attr,
                               pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY)) < 0) {
    pa_stream_set_read_callback(s.capture, nullptr, nullptr);
    pa_stream_set_state_callback(s.capture, nullptr, nullptr);
    pa_stream_unref(s.capture);
    s.capture = nullptr;
  }
}

void CaptureEngine::stopCapture(Stream& s, bool flush) {
  if (s.capture) {
    if (pa_stream_get_state(s.capture) == PA_STREAM_READY) readCapture(s);
    pa_stream_set_read_callback(s.capture, nullptr, nullptr);
    pa_stream_set_state_callback(s.capture, nullptr, nullptr);
    pa_stream_disconnect(s.capture);
    pa_stream_unref(s.capture);
    s.capture = nullptr;
  }
  if (flush && s.chunker) deliver(s, true);
  // The next capture of this stream is a new recording: new time base.
  s.haveBase = false;
  s.reattached = false;
  s.framesIn = s.framesOut = 0;
}

void CaptureEngine::onStreamState(pa_stream* ps, void* self) {
  auto* s = static_cast<Stream*>(self);
  pa_stream_state_t state = pa_stream_get_state(ps);
  if (state != PA_STREAM_FAILED && state != PA_STREAM_TERMINATED) return;
  // Killed by the server, as PulseAudio does when the input moves: if the
  // input still exists, capture again from the monitor of its new sink.
  CaptureEngine* e = s->owner;
  pa_context* c = pa_stream_get_context(ps);
  pa_stream_set_read_callback(ps, nullptr, nullptr);
  pa_stream_set_state_callback(ps, nullptr, nullptr);
  pa_stream_unref(ps);
  s->capture = nullptr;
  s->reattached = s->haveBase;
  if (pa_operation* op =
          pa_context_get_sink_input_info(c, s->sinkInput, &CaptureEngine::onSinkInputInfo, e))
    pa_operation_unref(op);
}

void CaptureEngine::onStreamRead(pa_stream*, size_t, void* self) {
  auto* s = static_cast<Stream*>(self);
  s->owner->readCapture(*s);
  s->owner->deliver(*s, false);
}

void CaptureEngine::readCapture(Stream& s) {
  if (!s.capture || !s.chunker) return;
  const uint32_t bpf = s.chunker->bytesPerFrame();
  size_t readable = pa_stream_readable_size(s.capture);
  if (readable == size_t(-1) || readable == 0) return;
  const uint64_t now = monotonicMicros();
  const uint64_t readableMicros = uint64_t(readable / bpf) * 1000000u / s.rate;
  if (!s.haveBase) {
    s.haveBase = true;
    s.baseMicros = now > readableMicros ? now - readableMicros : 0;
  } else if (s.reattached) {
    // After a move the capture starts again later: silence fills the gap
    // so the stream keeps its length and its time stamps stay true.
    uint64_t expected = s.baseMicros + s.framesIn * 1000000u / s.rate;
    uint64_t actual = now > readableMicros ? now - readableMicros : 0;
    if (actual > expected) {
      uint64_t gap = std::min(actual - expected, kMaxGapFillMicros);
      uint64_t frames = gap * s.rate / 1000000u;
      s.chunker->appendSilence(frames);
      s.framesIn += frames;
    }
  }
  s.reattached = false;
  for (;;) {
    const void* data = nullptr;
    size_t bytes = 0;
    if (pa_stream_peek(s.capture, &data, &bytes) < 0 || bytes == 0) break;
    if (data)
      s.chunker->append(data, bytes);
    else
      s.chunker->appendSilence(bytes / bpf);  // a hole in the stream
    s.framesIn += bytes / bpf;
    pa_stream_drop(s.capture);
  }
}

void CaptureEngine::deliver(Stream& s, bool flush) {
  if (!s.chunker) return;
  App* app = appByPath(s.pathID);
  const bool zeroFill = s.zeroFill.value_or(app ? app->zeroFill : false);
  const uint32_t channels = s.chunker->bytesPerFrame() / 4;
  const int32_t recordID = s.pid > 0 ? int32_t(s.pid) : int32_t(s.pathID);
  s.chunker->drain(
      [&](const uint8_t* data, size_t frames) {
        uint64_t stamp = s.baseMicros + s.framesOut * 1000000u / s.rate;
        s.framesOut += frames;
        if (!zeroFill && allZero(data, frames * s.chunker->bytesPerFrame())) return;
        deliverChunk(s.pathID, recordID, s.id, stamp, s.rate, channels, data, frames);
      },
      flush);
  if (app) app->lastChannels = channels;
}

void CaptureEngine::deliverChunk(uint32_t pathID, int32_t recordID, uint64_t streamID,
                                 uint64_t stamp, uint32_t rate, uint32_t channels,
                                 const uint8_t* data, size_t frames) {
  if (!params_.audioCallBack) return;
  AudioStreamBasicDescription format = floatStreamDescription(rate, channels);
  AudioBufferList list{};
  list.mNumberBuffers = 1;
  list.mBuffers[0].mNumberChannels = channels;
  list.mBuffers[0].mDataByteSize = uint32_t(frames * 4 * channels);
  list.mBuffers[0].mData = const_cast<uint8_t*>(data);
  params_.audioCallBack(pathID, recordID, 0, streamID, 0, 1, stamp, &format, &list);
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

void CaptureEngine::closeMuteMonitor() {
  if (!muteKeepAlive_) return;
  pa_stream_set_read_callback(muteKeepAlive_, nullptr, nullptr);
  pa_stream_set_state_callback(muteKeepAlive_, nullptr, nullptr);
  pa_stream_disconnect(muteKeepAlive_);
  pa_stream_unref(muteKeepAlive_);
  muteKeepAlive_ = nullptr;
}

void CaptureEngine::updateMuteMonitor() {
  bool anyMuted = false;
  for (auto& a : apps_) anyMuted |= a->mute;
  if (anyMuted)
    openMuteMonitor();
  else
    closeMuteMonitor();
}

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
  if (app.fillTimer) return;
  if (app.fillStreamID == 0) app.fillStreamID = nextStreamID_++;
  app.fillBaseMicros = monotonicMicros();
  app.fillFrames = 0;
  app.fillTimer = newTimer(pulse_.context(), kFillCadenceMicros, &CaptureEngine::onFillTimer, &app);
}

void CaptureEngine::onFillTimer(pa_mainloop_api* api, pa_time_event* event, const struct timeval*,
                                void* self) {
  auto* app = static_cast<App*>(self);
  api->time_free(event);
  app->fillTimer = nullptr;
  app->owner->runFill(*app);
}

void CaptureEngine::runFill(App& app) {
  const uint32_t rate = app.lastRate, channels = app.lastChannels ? app.lastChannels : 2;
  const uint64_t chunk = rate * StreamChunker::kMinMillis / 1000;
  std::vector<uint8_t> zeros(chunk * 4 * channels, 0);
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

// ---- Status and processes -------------------------------------------------

void CaptureEngine::emitStatus(uint32_t pathID, uint64_t streamID, uint32_t message) {
  if (params_.statusCallBack) params_.statusCallBack(pathID, 0, 0, streamID, 1, message);
}

void CaptureEngine::monitorProcesses() {
  ProcessScanner scanner;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(monitorMutex_);
      monitorWake_.wait_for(lock, std::chrono::milliseconds(kProcessScanMillis),
                            [this] { return monitorStop_ || monitorKick_; });
      if (monitorStop_) return;
      monitorKick_ = false;
    }
    struct Want {
      uint32_t pathID;
      std::string programName;
      pid_t session;
    };
    std::vector<Want> wants;
    {
      PulseConnection::Lock lock(pulse_);
      for (auto& a : apps_) wants.push_back({a->pathID, a->program.programName, a->session});
    }
    if (wants.empty()) continue;
    std::vector<ProcessInfo> processes = scanner.scan();
    const pid_t self = getpid();
    std::map<uint32_t, bool> running;
    for (const Want& w : wants) {
      bool any = false;
      for (const ProcessInfo& p : processes) {
        if (p.pid == self) continue;
        if ((w.session > 0 && p.sessionID == w.session) ||
            processHasProgramName(p, w.programName)) {
          any = true;
          break;
        }
      }
      running[w.pathID] = any;
    }
    PulseConnection::Lock lock(pulse_);
    for (auto& a : apps_) {
      auto it = running.find(a->pathID);
      if (it == running.end() || it->second == a->running) continue;
      a->running = it->second;
      emitStatus(a->pathID, 0,
                 a->running ? JX_RECORDER_MSG_APP_RUNNING : JX_RECORDER_MSG_APP_ENDED);
    }
  }
}

// ---- Encoders ------------------------------------------------------------------

int CaptureEngine::launchEncoder(uint32_t pathID) {
  if (!started_ || !params_.encoderPath || !*params_.encoderPath || regionName_.empty()) return -1;
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return -1;
  ChildSupervisor::SpawnOptions options;
  options.childStatusFd = pair[1];
  options.parentStatusFd = pair[0];
  options.inheritStderr = true;  // its error lines reach the recorder's log
  const std::vector<std::string> argv = {
      params_.encoderPath,    "--region",    regionName_, "--path-id",
      std::to_string(pathID), "--status-fd", "3"};
  auto report = [this](pid_t pid, uint32_t message, uint64_t value) {
    uint32_t path = 0;
    {
      std::lock_guard<std::mutex> lock(encodersMutex_);
      auto it = encoders_.find(pid);
      if (it == encoders_.end() || it->second.closedReported) return;
      if (message == JX_ENCODER_MSG_FAILED) {
        if (it->second.failureReported) return;
        it->second.failureReported = true;
      }
      if (message == JX_ENCODER_MSG_CLOSED) it->second.closedReported = true;
      path = it->second.pathID;
    }
    if (params_.encoderStatusCallBack)
      params_.encoderStatusCallBack(path, uint32_t(pid), value, message);
  };
  std::lock_guard<std::mutex> lock(encodersMutex_);  // the handlers wait until the entry exists
  std::string error;
  pid_t pid = supervisor_.spawn(
      params_.encoderPath, argv, options,
      [this, report](pid_t p, int waitStatus) {
        // Ended without reporting: a death by signal or a failing exit is a
        // failure; closed all the same.
        if (WIFSIGNALED(waitStatus))
          report(p, JX_ENCODER_MSG_FAILED,
                 JX_ENCODER_FAILURE(JX_ENCODER_FAILURE_SIGNAL, WTERMSIG(waitStatus)));
        else if (WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) != 0)
          report(p, JX_ENCODER_MSG_FAILED,
                 JX_ENCODER_FAILURE(JX_ENCODER_FAILURE_EXIT, WEXITSTATUS(waitStatus)));
        report(p, JX_ENCODER_MSG_CLOSED, 0);
        std::lock_guard<std::mutex> l(encodersMutex_);
        encoders_.erase(p);
      },
      [report](pid_t p, const std::string& line) {
        if (line.rfind("opened ", 0) == 0) {
          report(p, JX_ENCODER_MSG_OPENED, 0);
        } else if (line.rfind("closed ", 0) == 0) {
          report(p, JX_ENCODER_MSG_CLOSED, 0);
        } else if (line.rfind("failed ", 0) == 0) {
          // "failed PID KIND CODE REASON"; the encoder printed the reason on its error stream.
          unsigned long kind = 0;
          long code = 0;
          if (std::sscanf(line.c_str(), "failed %*d %lu %ld", &kind, &code) < 2) return;
          report(p, JX_ENCODER_MSG_FAILED, JX_ENCODER_FAILURE(kind, code));
        }
      },
      &error);
  close(pair[1]);
  if (pid < 0) {
    std::fprintf(stderr, "earmark engine: cannot start the encoder %s: %s\n", params_.encoderPath,
                 error.c_str());
    return -1;
  }
  encoders_[pid] = Encoder{pathID, false};
  return 0;
}

}  // namespace earmark::engine
