// The audio server going away and coming back. A failed context cannot be
// reused: the connection layer makes a new one (with back-off) and tells the
// engine when it is ready; the engine then sets the server up again (its
// sinks, the mute sink, the inputs) and matches its applications anew.
#include "capture_engine.h"

#include <cstdio>
#include <vector>

namespace earmark::engine {

// Loop thread, lock held.
void CaptureEngine::onServerState(pa_context_state_t state) {
  if (!PA_CONTEXT_IS_GOOD(state)) {
    if (serverLost_.exchange(true)) return;
    std::vector<uint32_t> recording;
    for (auto& a : apps_)
      if (a->recording) recording.push_back(a->pathID);
    // What the streams captured up to the loss is handed out first.
    forgetServerObjects();
    for (auto& a : apps_) {
      closeMonitorReader(a->rec.reader);
      a->rec = App::RecordSink{};  // gone with the server
      a->recording = false;
      a->mute = false;
      updateFill(*a);
    }
    std::fprintf(stderr, "earmark engine: the audio server went away; connecting again\n");
    for (uint32_t path : recording) {
      emitStatus(path, 0, JX_RECORDER_MSG_RECORD_STOPPED);
      emitStatus(path, 0, JX_RECORDER_MSG_SERVER_LOST);
    }
    return;
  }
  if (state == PA_CONTEXT_READY && serverLost_) {
    // Setting up waits for the server's answers: not on the loop thread.
    {
      std::lock_guard<std::mutex> lock(monitorMutex_);
      rebuildPending_ = true;
    }
    wakeMonitor();
  }
}

// Loop thread, lock held: every stream, sink and module of the old context
// is gone with it.
void CaptureEngine::forgetServerObjects() {
  std::vector<uint64_t> ids;
  for (const auto& entry : streams_) ids.push_back(entry.first);
  for (uint64_t id : ids) removeStream(id, true);
  closeMuteMonitor();
  muteModule_ = PA_INVALID_INDEX;
  muteSinkIndex_ = PA_INVALID_INDEX;
  sinks_.clear();
  mediaTitles_.clear();
  unmatchedInputs_.clear();
  ownInputs_.clear();
}

// Monitor thread.
void CaptureEngine::rebuildAfterReconnect() {
  PulseConnection::Lock lock(pulse_);
  if (!pulse_.ready() || !serverLost_) return;  // gone again: the next READY asks again
  setUpServer();
  pulse_.waitFor(
      pa_context_get_sink_input_info_list(pulse_.context(), &CaptureEngine::onSinkInputInfo, this));
  serverLost_ = false;
  std::fprintf(stderr, "earmark engine: connected to the audio server again\n");
  emitStatus(0, 0, JX_RECORDER_MSG_SERVER_BACK);
}

}  // namespace earmark::engine
