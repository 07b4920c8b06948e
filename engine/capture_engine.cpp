// The capture engine's core: ownership, the lock, start and stop, the public
// operations and the dispatch of server events. Its other concerns have files
// of their own: sink_input_match, stream_capture, mute_routing, zero_fill,
// app_monitor, encoder_launch, server_loss.
#include "capture_engine.h"

#include "process_table.h"

#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "capture_engine_parts.h"
#include "region_list.h"
#include "shareRegion.h"
#include "share_region.h"

namespace earmark::engine {

CaptureEngine::CaptureEngine() = default;

// Destroying a std::thread that is still joinable ends the program, so a running engine goes
// through stop, which joins the monitor thread.
CaptureEngine::~CaptureEngine() {
  if (started_) stop();
}

// ---- Region ----------------------------------------------------------------

int CaptureEngine::clearLostRegions(const std::string& listFile) {
  // The path is kept because createRegion and destroyRegion add and remove this run's entry in the
  // same list. While none has been given, both leave the list out.
  listFile_ = listFile;
  return removeLostRegions(listFile);
}

bool CaptureEngine::createRegion(std::string* error) {
  // JX_AUDIO_SHARE_MEMORY_SIZE is the lower bound: a smaller value given to setRegionSize has no
  // effect, a larger one is used as it is.
  const size_t size = std::max<size_t>(regionSize_, JX_AUDIO_SHARE_MEMORY_SIZE);
  // Created exclusively under a name with a random part; a clash gets a new name.
  for (int attempt = 0; attempt < 8 && !region_; ++attempt) {
    // The loop ends with the first region created. After eight failures regionName_ still holds
    // the last name tried, which is the one the error text reports.
    regionName_ = newRegionName();
    region_.reset(shareRegion::create(regionName_, size));
  }
  if (!region_) {
    *error = "cannot create the shared region " + regionName_;
    return false;
  }
  earmark_region_set_capture_mapping(region_->base(), region_->size());
  if (!listFile_.empty()) {
    auto entries = readRegionList(listFile_);
    // The process start time goes in beside the pid, since a pid alone can be taken again by a
    // later process. 0 stands for a start time that could not be read.
    entries.push_back({regionName_, getpid(), processStartTime(getpid()).value_or(0)});
    writeRegionList(listFile_, entries);
  }
  return true;
}

void CaptureEngine::destroyRegion() {
  if (!region_) return;
  // The mapping is withdrawn before the region object goes, otherwise the pointer registered in
  // createRegion would outlive the memory it refers to.
  earmark_region_set_capture_mapping(nullptr, 0);
  region_.reset();
  shareRegion::unlinkName(regionName_);
  if (!listFile_.empty()) {
    auto entries = readRegionList(listFile_);
    // Only this run's name is taken out, so entries of other engines that share the list file
    // stay.
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const RegionEntry& e) { return e.name == regionName_; }),
                  entries.end());
    writeRegionList(listFile_, entries);
  }
}

// ---- Start and stop -------------------------------------------------------

int CaptureEngine::start(const JxAudioRecordServerParams& params) {
  // A second start succeeds without doing anything, and its params are ignored until stop has run.
  if (started_) return 0;
  params_ = params;
  std::string error;
  if (!pulse_.connect(params.serviceName && *params.serviceName ? params.serviceName : "Earmark",
                      &error)) {
    std::fprintf(stderr, "earmark engine: no audio server: %s\n", error.c_str());
    return -1;
  }
  // The region comes after the connection, so a failure here has one thing to undo. The caller can
  // tell the two cases apart: -1 for no server, -2 for no region.
  if (!createRegion(&error)) {
    std::fprintf(stderr, "earmark engine: %s\n", error.c_str());
    pulse_.disconnect();
    return -2;
  }

  {
    PulseConnection::Lock lock(pulse_);
    setUpServer();
    // The listener is registered before the inputs are listed. The other way round, an input that
    // appeared between the two steps would be neither in the list nor in an event.
    eventListener_ = pulse_.addEventListener(
        pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK_INPUT | PA_SUBSCRIPTION_MASK_SINK |
                               PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_CLIENT),
        [this](pa_subscription_event_type_t t, uint32_t index) {
          onSubscription(pulse_.context(), t, index, this);
        });
    pulse_.waitFor(pa_context_get_sink_input_info_list(pulse_.context(),
                                                       &CaptureEngine::onSinkInputInfo, this));
    stateListener_ =
        pulse_.addStateListener([this](pa_context_state_t state) { onServerState(state); });
    // Reconnecting is switched on only once the first setup is complete; stop switches it off
    // again before it disconnects.
    pulse_.setReconnect(true);
  }

  // Until this is set the public operations return early, so none of them works on a server that
  // is only half set up.
  started_ = true;
  monitorStop_ = false;
  pendingLookups_.clear();  // lookups of an earlier run
  scanRequests_.clear();
  monitorEvent_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  monitor_ = std::thread([this] { monitorProcesses(); });
  return 0;
}

void CaptureEngine::setUpServer() {
  pa_context* c = pulse_.context();
  pulse_.waitFor(pa_context_get_server_info(c, &CaptureEngine::onServerInfo, this));
  pulse_.waitFor(pa_context_get_sink_info_list(c, &CaptureEngine::onSinkInfo, this));
  cleanLeftoverMuteSinks();

  std::random_device random;
  // The value is padded to eight hex digits, which fit the buffer with their terminator. For pid
  // 4242 and a random value of 0x1a2b the sink name is the prefix followed by "4242_00001a2b".
  // Each setup, also the one after a reconnection, draws a new name.
  char nonce[16];
  std::snprintf(nonce, sizeof nonce, "%08x", random());
  muteSink_ = std::string(kMuteSinkPrefix) + std::to_string(getpid()) + "_" + nonce;
  std::string args = "sink_name=" + muteSink_ + " sink_properties=device.description=Earmark-mute";
  ListWait wait{&pulse_, {}, PA_INVALID_INDEX};
  pulse_.waitFor(pa_context_load_module(
      c, "module-null-sink", args.c_str(),
      [](pa_context*, uint32_t index, void* w) {
        auto* lw = static_cast<ListWait*>(w);
        // PulseAudio passes PA_INVALID_INDEX when the module could not be loaded. muteModule_ then
        // stays invalid and stop has nothing to unload.
        lw->moduleIndex = index;
        lw->pulse->signal();
      },
      &wait));
  muteModule_ = wait.moduleIndex;
  // Loading gives the index of the module, not that of its sink, so the sinks are read again and
  // the new one is found by its name.
  pulse_.waitFor(pa_context_get_sink_info_list(c, &CaptureEngine::onSinkInfo, this));
  for (const auto& [index, sink] : sinks_)
    if (sink.name == muteSink_) muteSinkIndex_ = index;
  if (muteSinkIndex_ == PA_INVALID_INDEX)
    std::fprintf(stderr,
                 "earmark engine: the mute sink could not be created; mute is unavailable\n");
}

int CaptureEngine::stop() {
  if (!started_) return 0;
  // Recordings end first, while the server, the streams and the region are still there to take
  // their last chunks. started_ stays true until the very end because stopAllRecording and
  // removeAllApps do nothing once it is false.
  stopAllRecording();
  removeAllApps();
  {
    std::lock_guard<std::mutex> lock(monitorMutex_);
    monitorStop_ = true;
  }
  wakeMonitor();
  // Joined without the main-loop lock: the monitor thread needs that lock to change applications
  // and streams, so waiting for it with the lock held could block both threads for good.
  if (monitor_.joinable()) monitor_.join();
  if (monitorEvent_ >= 0) close(monitorEvent_);
  monitorEvent_ = -1;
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
    // With the listeners gone and reconnecting off, the disconnect below is not taken for a loss
    // of the server.
    pulse_.removeStateListener(stateListener_);
    pulse_.setReconnect(false);
  }
  pulse_.disconnect();
  destroyRegion();
  sinks_.clear();
  started_ = false;
  return 0;
}

// ---- Applications ---------------------------------------------------------

CaptureEngine::App* CaptureEngine::appByPath(uint32_t pathID) {
  // The pointer is valid only under the main-loop lock and until the application is removed.
  // Adding others does not move it, since apps_ holds each App through its own unique_ptr.
  for (auto& a : apps_)
    if (a->pathID == pathID) return a.get();
  return nullptr;
}

uint32_t CaptureEngine::pathIDForApp(const std::string& appPath) {
  if (!started_) return 0;
  PulseConnection::Lock lock(pulse_);
  for (auto& a : apps_)
    if (!a->otherApps && a->path == appPath) return a->pathID;
  return 0;
}

uint32_t CaptureEngine::addOtherApps() {
  if (!started_) return 0;
  PulseConnection::Lock lock(pulse_);
  // There is at most one application of everything else, so a repeated call returns the ID of the
  // first.
  if (App* others = otherApps()) return others->pathID;
  auto app = std::make_unique<App>();
  app->owner = this;
  app->pathID = nextPathID_++;
  app->otherApps = true;
  // Read before the move below, which leaves app null.
  const uint32_t id = app->pathID;
  apps_.push_back(std::move(app));
  // What plays now and no application of a program claims is its from now on.
  if (pa_operation* op = pa_context_get_sink_input_info_list(pulse_.context(),
                                                             &CaptureEngine::onSinkInputInfo, this))
    pa_operation_unref(op);
  // Dropping the operation reference does not cancel the request. The inputs arrive in
  // onSinkInputInfo on the loop thread, which can run only after the lock is released, so the new
  // application may still have no streams when the caller gets its ID.
  return id;
}

uint32_t CaptureEngine::addApp(const std::string& appPath) {
  if (!started_) return 0;
  // Resolved before the lock is taken, so looking up files and searching PATH does not hold up the
  // loop thread.
  auto program = resolveAppProgram(appPath);
  if (!program) return 0;
  PulseConnection::Lock lock(pulse_);
  // Rows are told apart by the path as given, not by the program. Adding the same path twice gives
  // the same ID, while a desktop entry and the executable it names become two rows that can each
  // have a stream of one input.
  for (auto& a : apps_)
    if (a->path == appPath) return a->pathID;
  auto app = std::make_unique<App>();
  app->owner = this;
  app->pathID = nextPathID_++;
  app->path = appPath;
  app->program = *program;
  uint32_t id = app->pathID;
  apps_.push_back(std::move(app));
  // Inputs other rows have claimed may be this one's too (a second row of a program).
  for (const auto& entry : streamsOfSinkInput_) unmatchedInputs_.insert(entry.first);
  refreshSinkInputs();
  requestScan(id);  // a program that already runs is reported at once
  return id;
}

int CaptureEngine::removeApp(uint32_t pathID) {
  if (!started_) return -1;
  PulseConnection::Lock lock(pulse_);
  App* app = appByPath(pathID);
  if (!app) return -1;
  // A copy, because removeStream takes streams out of the application while the IDs are still
  // being gone through.
  const std::vector<uint64_t> ids = app->streams;
  const bool ofProgram = !app->otherApps;
  std::vector<ProcessLookup> freed;  // its inputs, which may be nobody else's now
  // Both flags are cleared before any input is routed; otherwise wantedSink would still count this
  // application and keep its inputs on the recording or mute sink.
  app->recording = false;
  app->mute = false;
  for (uint64_t id : ids) {
    Stream& s = *streams_[id];
    stopCapture(s, true);
    routeInput(s.sinkInput);  // home, unless another row keeps it muted
    freed.push_back({s.sinkInput, s.pid, s.rate, s.sink});
  }
  // The recording sink goes only after its inputs have been sent elsewhere.
  closeRecordSink(*app);
  for (uint64_t id : ids) removeStream(id, false);
  // The timer belongs to the main loop, so erasing the App would not stop it and it could still
  // fire for an application that is gone.
  if (app->fillTimer) pa_threaded_mainloop_get_api(pulse_.loop())->time_free(app->fillTimer);
  apps_.erase(std::remove_if(apps_.begin(), apps_.end(),
                             [&](const std::unique_ptr<App>& a) { return a->pathID == pathID; }),
              apps_.end());
  updateMuteMonitor();
  // With one application fewer, an input may now be claimed by all that remain. For example, with
  // programs A and B and an input only A has a stream of, the input is unmatched because of B;
  // once B is removed it no longer needs to be asked about.
  for (const auto& entry : streamsOfSinkInput_)
    if (claimedByAll(entry.first)) unmatchedInputs_.erase(entry.first);
  // This has to wait until the application is out of apps_, since everything else takes only
  // inputs that no program claims. The details come from the copies in freed, as the streams
  // themselves no longer exist.
  if (ofProgram)
    for (const ProcessLookup& input : freed)
      offerToOtherApps(input.sinkInput, input.pid, input.rate, input.sink);
  return 0;
}

int CaptureEngine::loadApp(uint32_t pathID) {
  if (!started_) return -1;
  std::string executable;
  std::vector<std::string> argv;
  ChildSupervisor::SpawnOptions options;
  options.newSession = true;
  {
    // What the launch needs is copied inside this block, so the lock is not held while the process
    // is spawned.
    PulseConnection::Lock lock(pulse_);
    App* app = appByPath(pathID);
    if (!app || app->otherApps) return -1;  // everything else has nothing to launch
    executable = app->program.executable;
    argv = app->program.argv;
    // One being recorded starts on its recording sink, a muted one on the
    // mute sink: nothing moves, nothing is heard first.
    if (app->recording && !app->rec.name.empty())
      options.environment.push_back("PULSE_SINK=" + app->rec.name);
    else if (app->mute && muteSinkIndex_ != PA_INVALID_INDEX)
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
  // Looked up again because the application may have been removed while the lock was free. The
  // launched process then runs on without being tracked.
  if (App* app = appByPath(pathID)) {
    // The child was started as the leader of a new session, so its pid is also the session ID by
    // which its later processes can be recognised.
    app->session = pid;
    addProcess(*app, pid);  // reported at once, watched until it ends
  }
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
  // The IDs are collected first because removeStream erases from streams_, which would invalidate
  // an iterator over it.
  for (auto& [id, s] : streams_) ids.push_back(id);
  for (uint64_t id : ids) {
    Stream& s = *streams_[id];
    stopCapture(s, true);
    // moveHome rather than routeInput: the applications still have their mute and recording flags
    // here, and routing by them would leave the inputs where they are.
    moveHome(s);
    removeStream(id, false);
  }
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(pulse_.loop());
  for (auto& a : apps_)
    if (a->fillTimer) {
      api->time_free(a->fillTimer);
      a->fillTimer = nullptr;
    }
  for (auto& a : apps_) closeRecordSink(*a);
  apps_.clear();
  updateMuteMonitor();
  unmatchedInputs_.clear();
  ownInputs_.clear();
  // Let the moves home go out before the caller disconnects.
  pa_operation* drain =
      pa_context_get_server_info(pulse_.context(), &CaptureEngine::onServerInfo, this);
  // The server handles the requests of one connection in order, so once this reply is in, the
  // moves sent before it have been dealt with.
  pulse_.waitFor(drain);
  return 0;
}

// ---- Recording -----------------------------------------------------------

int CaptureEngine::startRecording(uint32_t pathID) {
  if (!started_ || serverLost_) return -1;  // without a server nothing would be captured
  PulseConnection::Lock lock(pulse_);
  App* app = appByPath(pathID);
  if (!app) return -1;
  if (app->recording) return 0;
  // From here armed() is false and capturing() holds because of the recording, so a capture that
  // already runs carries on without a restart.
  app->recording = true;
  // A recording that goes on from an armed capture keeps its inputs where
  // they play: on PulseAudio the move onto a recording sink costs the capture
  // more than a second at the join (measured), so mute moves them to the
  // mute sink, as it does on PipeWire.
  if (!takePreRolls(*app)) openRecordSink(*app);
  // Sent before the captures are started below, because the recorder refuses chunks until it has
  // seen the start.
  emitStatus(pathID, 0, JX_RECORDER_MSG_RECORD_STARTED);
  for (uint64_t id : app->streams) {
    Stream& s = *streams_[id];
    // A stream stopped with stopStream during an earlier recording takes part again; with the flag
    // still set, capturing() would leave it out.
    s.stoppedByCaller = false;
    routeInput(s.sinkInput);  // onto the recording sink; captured once it is there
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
  // Ending a recording also lifts the application's mute, so its inputs become audible again
  // unless another application they belong to is muted.
  app->mute = false;
  // The last chunks go to the recording (an armed application would keep them).
  for (uint64_t id : app->streams) stopCapture(*streams_[id], true);
  // Cleared after the captures are flushed and before the inputs are routed: wantedSink must no
  // longer name the recording sink that is about to be closed.
  app->recording = false;
  for (uint64_t id : app->streams) routeInput(streams_[id]->sinkInput);
  closeRecordSink(*app);
  updateMuteMonitor();
  updateFill(*app);
  emitStatus(pathID, 0, JX_RECORDER_MSG_RECORD_STOPPED);
  // Whatever the recorder did not take is dropped before the captures are armed again, so it
  // cannot lead the next recording.
  for (uint64_t id : app->streams) streams_[id]->preRoll.clear();
  updateArmed(*app);  // armed again: keeping starts anew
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
  // Each call takes the lock and looks the application up by itself. One that was removed in the
  // meantime only gives -1, which is ignored here.
  for (uint32_t id : ids) stopRecording(id);
  return 0;
}

int CaptureEngine::stopStream(uint32_t pathID, uint64_t streamID) {
  if (!started_) return -1;
  PulseConnection::Lock lock(pulse_);
  auto it = streams_.find(streamID);
  // The stream must belong to the given application; an ID of another one is refused like an
  // unknown ID.
  if (it == streams_.end() || it->second->pathID != pathID) return -1;
  // Set before the capture is stopped. While the recording lasts it keeps capturing() false, so a
  // later sink event does not start the stream again; the next startRecording clears it.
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

std::vector<pid_t> CaptureEngine::processesOf(uint32_t pathID) {
  std::vector<pid_t> pids;
  if (!started_) return pids;
  PulseConnection::Lock lock(pulse_);
  App* app = appByPath(pathID);
  if (!app) return pids;
  // The watched processes are joined with those behind the streams, as a stream's process need not
  // be watched yet. The set removes duplicates: processes 210 and 305 with streams of 305 and of
  // an unknown pid 0 give 210 and 305.
  std::set<pid_t> found(app->processes.begin(), app->processes.end());
  for (uint64_t id : app->streams) {
    auto s = streams_.find(id);
    if (s != streams_.end() && s->second->pid > 0) found.insert(s->second->pid);
  }
  pids.assign(found.begin(), found.end());
  return pids;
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
  // Only muting needs the mute sink; unmuting is still accepted without it.
  if (mute && muteSinkIndex_ == PA_INVALID_INDEX) return -1;
  app->mute = mute;
  // The reader on the mute sink is seen to before the inputs are routed there, since moves onto
  // that sink depend on it.
  updateMuteMonitor();
  for (uint64_t id : app->streams) routeInput(streams_[id]->sinkInput);
  // Inputs that play to a recording sink are not moved by the routing above; for them the mute
  // takes effect on the loopback.
  updateLoopbackMutes();
  return 0;
}

int CaptureEngine::setZeroFill(uint32_t pathID, bool zeroFill) {
  if (!started_) return -1;
  PulseConnection::Lock lock(pulse_);
  App* app = appByPath(pathID);
  if (!app) return -1;
  app->zeroFill = zeroFill;
  // Settings made for single streams are dropped, so the application's new value holds for all its
  // present streams until setStreamZeroFill overrides one again.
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
  // Read under the lock, as a setup after a reconnection replaces the name.
  return muteSink_;
}

// ---- Server events --------------------------------------------------------

void CaptureEngine::onSubscription(pa_context* c, pa_subscription_event_type_t t, uint32_t index,
                                   void* self) {
  auto* e = static_cast<CaptureEngine*>(self);
  // The event packs what changed and how into one value. A removed sink input arrives as 0x22: the
  // low four bits give 0x02, the sink input, and the type bits give 0x20, the removal.
  unsigned facility = t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
  unsigned kind = t & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
  switch (facility) {
    case PA_SUBSCRIPTION_EVENT_SINK_INPUT:
      if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
        // A removed input can no longer be queried, so it is handled by its index alone. New and
        // changed inputs are treated alike: their details are requested and arrive in
        // onSinkInputInfo.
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
      // A client's process properties may now let an unmatched input match;
      // its process may be one of an application (it runs).
      if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) break;
      e->refreshSinkInputs();
      if (!e->apps_.empty())
        if (pa_operation* op =
                pa_context_get_client_info(c, index, &CaptureEngine::onClientInfo, e))
          pa_operation_unref(op);
      break;
    default:
      break;
  }
}

void CaptureEngine::refreshSinkInputs() {
  // The requests are only queued here. Their replies come later on the loop thread, so
  // unmatchedInputs_ does not change while it is being walked.
  for (uint32_t index : unmatchedInputs_) {
    if (pa_operation* op = pa_context_get_sink_input_info(pulse_.context(), index,
                                                          &CaptureEngine::onSinkInputInfo, this))
      pa_operation_unref(op);
  }
}

void CaptureEngine::onServerInfo(pa_context*, const pa_server_info* info, void* self) {
  auto* e = static_cast<CaptureEngine*>(self);
  // The name is copied because info is valid only during the callback. A failed request passes
  // null and leaves the last known default sink in place.
  if (info && info->default_sink_name) e->defaultSink_ = info->default_sink_name;
  if (info && info->server_name)
    e->pipeWire_ = std::strstr(info->server_name, "PipeWire") != nullptr;
  // Signalled on failure too, so that a thread waiting in setUpServer or removeAllApps wakes up.
  e->pulse_.signal();
}

void CaptureEngine::onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* self) {
  auto* e = static_cast<CaptureEngine*>(self);
  // eol is positive at the end of the list and negative on an error, with info null in both cases,
  // so this check has to come before any use of info.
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
    // Change events of a sink come through here as well, so a stream that already has its capture
    // is passed over.
    if (app && capturing(*app, *s) && !s->capture && s->sink == info->index) e->startCapture(*s);
  }
}

// ---- Status and processes -------------------------------------------------

void CaptureEngine::onClientInfo(pa_context*, const pa_client_info* info, int eol, void* self) {
  if (eol || !info) return;
  auto* e = static_cast<CaptureEngine*>(self);
  const char* pidText =
      info->proplist ? pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID) : nullptr;
  // The property is text. One that is missing or does not start with a number gives 0 and the
  // client is ignored, as is this process itself.
  const pid_t pid = pidText ? pid_t(std::atol(pidText)) : 0;
  if (pid <= 0 || pid == getpid()) return;
  const char* binary = info->proplist
                           ? pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_BINARY)
                           : nullptr;
  bool all = true;
  for (App* app : e->matchAppsByName(binary ? binary : "")) e->addProcess(*app, pid);
  // True only if each application of a program already knows this process. If the name matched one
  // of two rows, the other still needs the lookup below.
  for (auto& a : e->apps_) all &= a->otherApps || a->processes.count(pid) > 0;
  if (all) return;
  // Rows matched by their session or by the program's file name: the process decides.
  {
    std::lock_guard<std::mutex> hold(e->monitorMutex_);
    // The entry carries no sink input, so this lookup is about the process alone. monitorMutex_ is
    // taken while the main-loop lock is held, which is the order the engine keeps.
    e->pendingLookups_.push_back({PA_INVALID_INDEX, pid, 0, PA_INVALID_INDEX});
  }
  e->wakeMonitor();
}

void CaptureEngine::emitStatus(uint32_t pathID, uint64_t streamID, uint32_t message) {
  // A streamID of 0 means the message concerns the application as a whole, as with the start and
  // stop of a recording. Those two call this with the main-loop lock held, so a callback that
  // blocks would also hold up the loop thread.
  if (params_.statusCallBack) params_.statusCallBack(pathID, 0, 0, streamID, 1, message);
}

}  // namespace earmark::engine
