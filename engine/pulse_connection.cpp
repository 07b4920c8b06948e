/*
 * Opens and closes a PulseAudio connection whose callbacks run on the thread of a threaded main
 * loop. connect() creates the loop and the context, then sleeps until onContextState signals a
 * change; waitFor() sleeps in the same way until an operation ends. disconnect() undoes it all,
 * for the destructor as well as for a connect() that failed halfway.
 */
#include "pulse_connection.h"

#include <time.h>

namespace earmark::engine {

uint64_t monotonicMicros() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // 2 s and 5,000,999 ns give 2,005,000; the rest below a microsecond is cut off.
  return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}

PulseConnection::~PulseConnection() { disconnect(); }

void PulseConnection::onContextState(pa_context*, void* self) {
  static_cast<PulseConnection*>(self)->signal();
}

bool PulseConnection::connect(const std::string& clientName, std::string* error) {
  if (context_) return true;
  loop_ = pa_threaded_mainloop_new();
  if (!loop_) {
    if (error) *error = "cannot create the audio main loop";
    return false;
  }
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, clientName.c_str());
  pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "production");
  context_ =
      pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), clientName.c_str(), props);
  pa_proplist_free(props);
  if (!context_) {
    if (error) *error = "cannot create the audio context";
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
    return false;
  }
  pa_context_set_state_callback(context_, &PulseConnection::onContextState, this);
  // Taken before the loop thread starts, so that no state change can slip in between reading the
  // state and wait().
  lock();
  bool ok = pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
            pa_threaded_mainloop_start(loop_) >= 0;
  while (ok) {
    pa_context_state_t state = pa_context_get_state(context_);
    if (state == PA_CONTEXT_READY) break;
    if (!PA_CONTEXT_IS_GOOD(state)) {
      ok = false;
      break;
    }
    wait();
  }
  // The error text has to be read while the context still exists, and the lock released before
  // disconnect() stops the loop, which joins its thread.
  if (!ok && error) *error = pa_strerror(pa_context_errno(context_));
  unlock();
  if (!ok) disconnect();
  return ok;
}

void PulseConnection::disconnect() {
  if (!loop_) return;
  // Once the loop thread has ended, no callback can run during the teardown below.
  pa_threaded_mainloop_stop(loop_);
  if (context_) {
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
  }
  pa_threaded_mainloop_free(loop_);
  loop_ = nullptr;
}

void PulseConnection::waitFor(pa_operation* op) {
  if (!op) return;
  // On the loop thread a wait would block the very thread that completes the operation, so there
  // the reference is just dropped and the operation runs on.
  if (!inLoopThread()) {
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) wait();
  }
  pa_operation_unref(op);
}

}  // namespace earmark::engine
