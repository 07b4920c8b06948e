// Matching sink inputs to applications: by the program named in the input's
// (or its client's) properties, else by the process. A process's /proc entry
// is read on the application monitor's thread, never on the loop thread.
#include "capture_engine.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "capture_engine_parts.h"
#include "monotonic_clock.h"
#include "process_table.h"

namespace earmark::engine {
namespace {

// The sizes are compared first because std::equal would otherwise read past the end of a shorter
// b. The casts keep negative char values away from tolower, where they are undefined.
bool equalsIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// 0 stands for unknown: no property list, no such property, or text that does not start with a
// number.
pid_t propPid(const pa_proplist* props) {
  const char* v = props ? pa_proplist_gets(props, PA_PROP_APPLICATION_PROCESS_ID) : nullptr;
  return v ? static_cast<pid_t>(std::atol(v)) : 0;
}

std::string propBinary(const pa_proplist* props) {
  const char* v = props ? pa_proplist_gets(props, PA_PROP_APPLICATION_PROCESS_BINARY) : nullptr;
  return v ? v : "";
}

}  // namespace

// Answers both the full list and the query for one input. The end marker, which also arrives on an
// error, wakes a thread that waits for the operation, as rebuildAfterReconnect does.
void CaptureEngine::onSinkInputInfo(pa_context* c, const pa_sink_input_info* info, int eol,
                                    void* self) {
  auto* e = static_cast<CaptureEngine*>(self);
  if (eol) {
    e->pulse_.signal();
    return;
  }
  if (!info) return;
  if (e->isOwnInput(*info)) {
    e->ownInputs_.insert(info->index);
    return;
  }
  if (propPid(info->proplist) == 0 && propBinary(info->proplist).empty() &&
      info->client != PA_INVALID_INDEX) {
    // Matching is held back, as these properties name no process; the call still updates the
    // title, sink and capture of streams already known.
    e->handleSinkInput(*info, false);
    // The client is asked only while some application could still claim the input.
    if (!e->streamsOfInput(info->index).empty() && !e->unmatchedInputs_.count(info->index)) return;
    // Native PipeWire clients keep their process on the client object.
    struct Lookup {
      CaptureEngine* engine;
      uint32_t sinkInput;
      uint32_t sink;
      uint32_t rate;
    };
    // The values are copied because info is valid only during this callback. The client callback
    // frees the lookup at its end marker; if no operation was created that callback never runs, so
    // it is freed below.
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
          l->engine->findApp(l->sinkInput, propPid(ci->proplist), propBinary(ci->proplist), l->rate,
                             l->sink);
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

// Returns a list of its own, in the order the streams were added, so a caller may remove streams
// while going through it. A pointer in it is good only until removeStream drops that stream.
std::vector<CaptureEngine::Stream*> CaptureEngine::streamsOfInput(uint32_t sinkInput) {
  std::vector<Stream*> found;
  auto it = streamsOfSinkInput_.find(sinkInput);
  if (it == streamsOfSinkInput_.end()) return found;
  for (uint64_t id : it->second) {
    auto s = streams_.find(id);
    if (s != streams_.end()) found.push_back(s->second.get());
  }
  return found;
}

// The oldest stream of the input; when it is removed, the next in line inherits its home and
// pending move.
CaptureEngine::Stream* CaptureEngine::primaryStream(uint32_t sinkInput) {
  std::vector<Stream*> all = streamsOfInput(sinkInput);
  return all.empty() ? nullptr : all.front();
}

bool CaptureEngine::hasStreamFor(const App& app, uint32_t sinkInput) {
  for (Stream* s : streamsOfInput(sinkInput))
    if (s->pathID == app.pathID) return true;
  return false;
}

// Counting is enough because findApp and resolveLookups add no second stream for the same
// application and input. With three program applications and two streams, 2 >= 3 is false and the
// input stays open. With no program applications 0 >= 0 is true, which is why findApp also tests
// programAppCount().
bool CaptureEngine::claimedByAll(uint32_t sinkInput) {
  return programStreamCount(sinkInput) >= programAppCount();
}

size_t CaptureEngine::programAppCount() const {
  return size_t(std::count_if(apps_.begin(), apps_.end(),
                              [](const std::unique_ptr<App>& a) { return !a->otherApps; }));
}

size_t CaptureEngine::programStreamCount(uint32_t sinkInput) {
  size_t count = 0;
  for (Stream* s : streamsOfInput(sinkInput))
    if (App* app = appByPath(s->pathID); app && !app->otherApps) ++count;
  return count;
}

CaptureEngine::App* CaptureEngine::otherApps() {
  for (auto& a : apps_)
    if (a->otherApps) return a.get();
  return nullptr;
}

bool CaptureEngine::isOwnInput(const pa_sink_input_info& info) const {
  // A loopback replays an application that is recorded: taking it as well
  // would record that application twice.
  if (info.proplist && pa_proplist_gets(info.proplist, kLoopbackTagProperty)) return true;
  const pid_t pid = propPid(info.proplist);
  return pid > 0 && pid == getpid();
}

// The catch-all application gets an input only while no program application has it, so callers try
// their program matches first. True means a stream was added.
bool CaptureEngine::offerToOtherApps(uint32_t sinkInput, pid_t pid, uint32_t rate, uint32_t sink) {
  App* others = otherApps();
  if (!others || ownInputs_.count(sinkInput) || programStreamCount(sinkInput) > 0 ||
      hasStreamFor(*others, sinkInput))
    return false;
  addStream(*others, sinkInput, pid, rate, sink);
  return true;
}

std::vector<CaptureEngine::App*> CaptureEngine::matchAppsByName(const std::string& binary) {
  std::vector<App*> found;
  if (binary.empty()) return found;
  for (auto& a : apps_)
    if (!a->otherApps && equalsIgnoringCase(binary, a->program.programName))
      found.push_back(a.get());
  return found;
}

std::vector<CaptureEngine::App*> CaptureEngine::matchAppsByProcess(const ProcessInfo& process) {
  std::vector<App*> found;
  for (auto& a : apps_) {
    if (a->otherApps) continue;
    // Session 0 is the value of an application or process without a known session; without the
    // first test two unknowns would match each other.
    if ((a->session > 0 && process.sessionID == a->session) ||
        processHasProgramName(process, a->program.programName))
      found.push_back(a.get());
  }
  return found;
}

// Matches in two stages: at once by the binary name, then by the process, which is queued for the
// monitor thread and finished in resolveLookups.
void CaptureEngine::findApp(uint32_t sinkInput, pid_t pid, const std::string& binary, uint32_t rate,
                            uint32_t sink) {
  // The engine's own process (its player, its input monitor) plays nothing
  // worth capturing.
  if (pid > 0 && pid == getpid()) {
    ownInputs_.insert(sinkInput);
    return;
  }
  // Each application of that name gets its own stream, so one input can feed several recordings.
  for (App* app : matchAppsByName(binary))
    if (!hasStreamFor(*app, sinkInput)) addStream(*app, sinkInput, pid, rate, sink);
  if (claimedByAll(sinkInput) && programAppCount() > 0) {
    unmatchedInputs_.erase(sinkInput);
    return;
  }
  // Also reached when some applications matched by name, since another may still claim the input
  // by its session. resolveLookups skips inputs that are not in this set.
  unmatchedInputs_.insert(sinkInput);
  // With no applications of a program there is nothing to match (addApp
  // asks again). Rows matched by their session (or by a program name the
  // properties do not carry) need the process; what no application claims
  // plays for everything else once that is known.
  if (pid <= 0 || programAppCount() == 0) {
    offerToOtherApps(sinkInput, pid, rate, sink);
    return;
  }
  {
    // The queue is shared with the monitor thread, hence the mutex. It holds one lookup per input:
    // a newer report of input 7 overwrites the waiting one, so the latest process, rate and sink
    // are used.
    std::lock_guard<std::mutex> hold(monitorMutex_);
    auto same = std::find_if(pendingLookups_.begin(), pendingLookups_.end(),
                             [&](const ProcessLookup& l) { return l.sinkInput == sinkInput; });
    if (same != pendingLookups_.end())
      *same = ProcessLookup{sinkInput, pid, rate, sink};
    else
      pendingLookups_.push_back({sinkInput, pid, rate, sink});
  }
  wakeMonitor();
}

void CaptureEngine::resolveLookups(const std::vector<ProcessLookup>& lookups) {
  std::vector<std::pair<ProcessLookup, std::optional<ProcessInfo>>> found;
  // All /proc reads happen before the lock is taken, so slow ones do not hold up the loop thread.
  // The engine's state may change meanwhile, so each input is checked again under the lock.
  for (const ProcessLookup& l : lookups) found.push_back({l, readProcess(l.pid)});
  if (found.empty()) return;
  PulseConnection::Lock lock(pulse_);
  for (const auto& [l, process] : found) {
    if (l.sinkInput == PA_INVALID_INDEX) {  // a client's process
      if (process)
        for (App* app : matchAppsByProcess(*process)) addProcess(*app, l.pid);
      continue;
    }
    // Gone, or matched by every application, while its process was read.
    if (!unmatchedInputs_.count(l.sinkInput)) continue;
    bool added = false;
    if (process)
      for (App* app : matchAppsByProcess(*process)) {
        if (hasStreamFor(*app, l.sinkInput)) continue;
        addStream(*app, l.sinkInput, l.pid, l.rate, l.sink);
        added = true;
      }
    if (claimedByAll(l.sinkInput)) unmatchedInputs_.erase(l.sinkInput);
    // A process of no application (or one whose /proc entry cannot be read,
    // as in another PID namespace) plays for everything else.
    added |= offerToOtherApps(l.sinkInput, l.pid, l.rate, l.sink);
    if (!added) continue;
    // It may have moved meanwhile: its sink is asked again.
    if (pa_operation* op = pa_context_get_sink_input_info(pulse_.context(), l.sinkInput,
                                                          &CaptureEngine::onSinkInputInfo, this))
      pa_operation_unref(op);
  }
}

void CaptureEngine::noteMediaTitle(const pa_sink_input_info& info) {
  auto prop = [&](const char* key) {
    const char* v = info.proplist ? pa_proplist_gets(info.proplist, key) : nullptr;
    return std::string(v ? v : "");
  };
  MediaTitle now{prop(PA_PROP_MEDIA_TITLE), prop(PA_PROP_MEDIA_ARTIST)};
  // try_emplace leaves an existing entry alone, so the old title can be compared with the new one.
  // The first title seen is stored without a message; only a later change of title or artist gets
  // a time stamp and is reported.
  auto [it, added] = mediaTitles_.try_emplace(info.index, now);
  if (added || (it->second.title == now.title && it->second.artist == now.artist)) return;
  now.changedAt = monotonicMicros();
  it->second = now;
  for (Stream* s : streamsOfInput(info.index))
    emitStatus(s->pathID, s->id, JX_RECORDER_MSG_STREAM_TITLE);
}

// Of the application's streams, the one whose title changed last wins: changes at 100 and 250 give
// the second. On a tie the earlier stream stays. Inputs with an empty title are passed over, and
// the output arguments are left untouched when false is returned.
bool CaptureEngine::streamTitle(uint32_t pathID, std::string& title, std::string& artist,
                                uint64_t& changedAt) {
  if (!started_) return false;
  PulseConnection::Lock lock(pulse_);
  App* app = appByPath(pathID);
  if (!app) return false;
  const MediaTitle* chosen = nullptr;
  for (uint64_t id : app->streams) {
    auto s = streams_.find(id);
    if (s == streams_.end()) continue;
    auto t = mediaTitles_.find(s->second->sinkInput);
    if (t == mediaTitles_.end() || t->second.title.empty()) continue;
    if (!chosen || t->second.changedAt > chosen->changedAt) chosen = &t->second;
  }
  if (!chosen) return false;
  title = chosen->title;
  artist = chosen->artist;
  changedAt = chosen->changedAt;
  return true;
}

void CaptureEngine::handleSinkInput(const pa_sink_input_info& info, bool match) {
  noteMediaTitle(info);
  std::vector<Stream*> known = streamsOfInput(info.index);
  for (Stream* s : known) {
    s->sink = info.sink;
    // The move has arrived, so its timer must not fire any more.
    if (!s->moveTarget.empty() && sinkName(info.sink) == s->moveTarget) {
      s->moveTarget.clear();
      if (s->moveTimer) {
        pa_threaded_mainloop_get_api(pulse_.loop())->time_free(s->moveTimer);
        s->moveTimer = nullptr;
      }
    }
    App* app = appByPath(s->pathID);
    // Captures start again here after a move ended them, or after startCapture gave up because the
    // sink was not yet known or not the wanted one.
    if (app && capturing(*app, *s) && !s->capture) startCapture(*s);
  }
  // An input that has streams is matched again only while it is listed as unmatched.
  if (!match || (!known.empty() && !unmatchedInputs_.count(info.index))) return;
  findApp(info.index, propPid(info.proplist), propBinary(info.proplist), info.sample_spec.rate,
          info.sink);
}

void CaptureEngine::addStream(App& app, uint32_t sinkInput, pid_t pid, uint32_t rate,
                              uint32_t sink) {
  // An application of a program takes the input from everything else, with
  // the way home of its stream there.
  bool takenHome = false;
  std::string takenHomeSink;
  if (App* others = otherApps(); others && &app != others)
    for (Stream* taken : streamsOfInput(sinkInput)) {
      if (taken->pathID != others->pathID) continue;
      // Copied before removeStream destroys the stream. Its sink replaces the caller's, because
      // handleSinkInput keeps it current while a queued lookup may hold an older one.
      takenHome = taken->haveHome;
      takenHomeSink = taken->homeSink;
      sink = taken->sink;
      removeStream(taken->id, true);
      break;
    }
  // Taken after the catch-all's stream is gone and before the new one is listed. Only the first
  // stream of an input records the home; a later one gets it in removeStream when it moves up.
  const bool first = streamsOfInput(sinkInput).empty();
  auto stream = std::make_unique<Stream>();
  Stream& s = *stream;
  s.owner = this;
  s.id = nextStreamID_++;
  s.pathID = app.pathID;
  s.sinkInput = sinkInput;
  s.pid = pid;
  s.rate = rate ? rate : 48000;
  s.sink = sink;
  streamsOfSinkInput_[sinkInput].push_back(s.id);
  // The object keeps its address when its owner moves into the map, so s stays valid. The stream
  // is now known by input, by ID and, with the next line, by application; removeStream has to undo
  // all three.
  streams_[s.id] = std::move(stream);
  app.streams.push_back(s.id);
  app.lastRate = s.rate;
  if (first && takenHome) {
    s.haveHome = true;
    s.homeSink = takenHomeSink;
  } else if (first && ourSink(sinkName(sink))) {
    s.haveHome = true;  // started on a sink of ours: its home is the default sink
    s.homeSink.clear();
  }
  routeInput(sinkInput);
  addProcess(app, pid);
  updatePlaying(app);
  if (app.recording) emitStatus(app.pathID, s.id, JX_RECORDER_MSG_STREAM_ADDED);
  if (capturing(app, s)) startCapture(s);
  updateFill(app);
}

void CaptureEngine::handleSinkInputGone(uint32_t index) {
  unmatchedInputs_.erase(index);
  mediaTitles_.erase(index);
  ownInputs_.erase(index);
  for (Stream* s : streamsOfInput(index)) removeStream(s->id, true);
}

void CaptureEngine::removeStream(uint64_t id, bool announce) {
  auto it = streams_.find(id);
  if (it == streams_.end()) return;
  Stream& s = *it->second;
  // Flushed while the stream is still registered and its context open: the last data is read from
  // that context, and deliver looks up the application to hand it to.
  stopCapture(s, true);
  closeCaptureContext(s);
  if (s.moveTimer) {
    pa_threaded_mainloop_get_api(pulse_.loop())->time_free(s.moveTimer);
    s.moveTimer = nullptr;
  }
  // Copies, since erasing the map entry destroys the stream and s with it.
  uint32_t pathID = s.pathID;
  const uint32_t sinkInput = s.sinkInput;
  const bool haveHome = s.haveHome;
  const std::string homeSink = s.homeSink, moveTarget = s.moveTarget;
  auto& siblings = streamsOfSinkInput_[sinkInput];
  siblings.erase(std::remove(siblings.begin(), siblings.end(), id), siblings.end());
  // Drops the empty list, so an input without streams has no entry; siblings must not be used
  // after this.
  if (siblings.empty()) streamsOfSinkInput_.erase(sinkInput);
  streams_.erase(it);
  // The next stream of the input takes over its routing.
  if (Stream* next = primaryStream(sinkInput)) {
    // A home the next stream already has is kept, and likewise a move it has already begun.
    if (haveHome && !next->haveHome) {
      next->haveHome = true;
      next->homeSink = homeSink;
    }
    if (!moveTarget.empty() && next->moveTarget.empty()) moveStream(*next, moveTarget);
  }
  if (App* app = appByPath(pathID)) {
    app->streams.erase(std::remove(app->streams.begin(), app->streams.end(), id),
                       app->streams.end());
    // announce governs only this message; the application's playing state and fill are updated
    // either way.
    if (announce && app->recording) emitStatus(pathID, id, JX_RECORDER_MSG_STREAM_REMOVED);
    updatePlaying(*app);
    updateFill(*app);
  }
}

}  // namespace earmark::engine
