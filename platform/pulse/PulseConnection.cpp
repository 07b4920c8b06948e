/*
 * Keeps one PulseAudio context alive on a threaded main loop and passes its state changes and
 * server events to listeners. open() makes loop and context; after a loss onContextState() starts
 * a cycle in which onRetry() replaces the context on the same loop until one gets READY. The
 * functions that block do so through wait(), which gives up the loop lock meanwhile and returns
 * when a callback calls signal(). They therefore need the lock held, and check their condition
 * again after each wake-up.
 */
#include "PulseConnection.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace earmark {

PulseConnection::~PulseConnection() { disconnect(); }

namespace {

constexpr int kFirstRetryMillis = 500;
constexpr int kLastRetryMillis = 5000;
constexpr int kConnectMillis = 10000;

// The wall-clock time that far ahead, as libpulse time events take an absolute time; 0 gives now.
struct timeval afterMillis(int millis) {
  struct timeval tv;
  pa_gettimeofday(&tv);
  pa_timeval_add(&tv, static_cast<pa_usec_t>(millis) * PA_USEC_PER_MSEC);
  return tv;
}

// A time event that wakes a wait and notes that it did.
struct WaitTimer {
  PulseConnection* connection;
  bool fired = false;
};

}  // namespace

void PulseConnection::notifyState(pa_context_state_t state) {
  // The ids are copied first because a listener may add or remove listeners, which would upset an
  // iteration over the map. One added during the round is not called in it.
  std::vector<int> ids;
  for (const auto& entry : stateListeners_) ids.push_back(entry.first);
  for (int id : ids) {
    auto it = stateListeners_.find(id);
    if (it == stateListeners_.end()) continue;  // removed by an earlier listener
    // A copy, so that a listener that removes itself does not destroy the function being run.
    StateListener listener = it->second;
    listener(state);
  }
}

void PulseConnection::onContextState(pa_context* c, void* self) {
  auto* me = static_cast<PulseConnection*>(self);
  // Wakes open(), retryNow() and waitFor(), which look at the new state once they have the lock
  // back.
  me->signal();
  if (me->connecting_) return;  // connect() is watching the state itself
  const pa_context_state_t state = pa_context_get_state(c);
  if (me->lost_) {
    // A context made again after a loss: READY brings the connection back,
    // a failure waits for the next try; the states in between tell nobody.
    if (state == PA_CONTEXT_READY) {
      me->lost_ = false;
      me->retryMillis_ = 0;
      ++me->generation_;
      // The new context has no subscription yet. With the old mask left here, updateSubscription()
      // would see no difference and return without asking for events.
      me->subscribed_ = PA_SUBSCRIPTION_MASK_NULL;
      me->updateSubscription();
      me->notifyState(state);
    } else if (!PA_CONTEXT_IS_GOOD(state)) {
      // The changed count is what ends the wait in retryNow().
      ++me->failedTries_;
      me->scheduleRetry();
    }
    return;
  }
  if (state == PA_CONTEXT_READY && me->generation_ == 0) {
    // A started connect's handshake is done: listeners added meanwhile get
    // their subscription now.
    me->generation_ = 1;
    me->updateSubscription();
  }
  // Listeners hear of the loss before lost_ is set; the failed tries that follow are not passed
  // on.
  me->notifyState(state);
  if (!PA_CONTEXT_IS_GOOD(state) && me->reconnect_ && me->loop_) {
    me->lost_ = true;
    me->scheduleRetry();
  }
}

// Waits 500 ms before the first try, then 1000, 2000, 4000 and from there on 5000, as 8000 is
// capped. READY sets the delay back to 0, which starts the series again.
void PulseConnection::scheduleRetry() {
  retryMillis_ =
      retryMillis_ == 0 ? kFirstRetryMillis : std::min(2 * retryMillis_, kLastRetryMillis);
  // At most one retry is pending at a time.
  if (retry_) api()->time_free(retry_);
  const struct timeval at = afterMillis(retryMillis_);
  retry_ = api()->time_new(api(), &at, &PulseConnection::onRetry, this);
}

void PulseConnection::onRetry(pa_mainloop_api* api, pa_time_event* e, const struct timeval*,
                              void* self) {
  auto* me = static_cast<PulseConnection*>(self);
  api->time_free(e);
  me->retry_ = nullptr;
  // A context that failed cannot be connected again, so each try gets a new one. The callbacks are
  // detached first, so dropping the old one is not taken for another loss.
  me->releaseContext();
  if (!me->makeContext() ||
      pa_context_connect(me->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    ++me->failedTries_;
    me->signal();
    me->scheduleRetry();  // the state callback schedules it when the attempt fails later
  }
}

// Waits for the outcome of a single try, not for the connection as such: it returns at the first
// failure, at READY or at the deadline. The regular retries go on afterwards.
bool PulseConnection::retryNow(int timeoutMillis) {
  if (!lost_ || !loop_) return false;
  // A try under way (no retry pending) is waited for as it is.
  if (retry_) {
    const struct timeval now = afterMillis(0);
    api()->time_restart(retry_, &now);
  }
  // The loop thread cannot wait for itself; there the call only brings the retry forward.
  if (inLoopThread()) return false;
  const unsigned failedBefore = failedTries_;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMillis);
  while (lost_ && failedTries_ == failedBefore) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    // The remaining time was cut to whole milliseconds, so one is added to reach the deadline:
    // 249.6 ms left counts as 249 and waits 250.
    wait(static_cast<int>(left.count()) + 1);
  }
  return !lost_;
}

// The caller owns the returned context and gives it back through closeStreamContext(). Its states
// go to onState alone, and the retries here do not cover it.
pa_context* PulseConnection::openStreamContext(const std::string& name,
                                               pa_context_notify_cb_t onState, void* userdata) {
  if (!loop_) return nullptr;
  pa_context* c = newContext(name);
  if (!c) return nullptr;
  pa_context_set_state_callback(c, onState, userdata);
  if (pa_context_connect(c, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    pa_context_set_state_callback(c, nullptr, nullptr);
    pa_context_unref(c);
    return nullptr;
  }
  return c;
}

void PulseConnection::releaseStream(pa_stream*& stream) {
  if (!stream) return;
  // The callbacks go first, since disconnecting changes the stream's state and would call into
  // userdata that its owner may be tearing down.
  pa_stream_set_read_callback(stream, nullptr, nullptr);
  pa_stream_set_write_callback(stream, nullptr, nullptr);
  pa_stream_set_state_callback(stream, nullptr, nullptr);
  pa_stream_set_overflow_callback(stream, nullptr, nullptr);
  pa_stream_set_underflow_callback(stream, nullptr, nullptr);
  pa_stream_set_moved_callback(stream, nullptr, nullptr);
  pa_stream_set_suspended_callback(stream, nullptr, nullptr);
  // Disconnecting is valid only for a stream being created or ready; one never connected, failed
  // or terminated is just unreferenced.
  if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) pa_stream_disconnect(stream);
  pa_stream_unref(stream);
  stream = nullptr;
}

void PulseConnection::closeStreamContext(pa_context* context) {
  if (!context) return;
  pa_context_set_state_callback(context, nullptr, nullptr);
  pa_context_disconnect(context);
  pa_context_unref(context);
}

pa_context* PulseConnection::newContext(const std::string& name) {
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, clientName_.c_str());
  pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "production");
  pa_context* c = pa_context_new_with_proplist(api(), name.c_str(), props);
  // The context has taken its own copy of the properties.
  pa_proplist_free(props);
  return c;
}

// Only prepares the context. Its callers connect it afterwards, so the callbacks are set before
// the first state change.
bool PulseConnection::makeContext() {
  context_ = newContext(clientName_);
  if (!context_) return false;
  pa_context_set_state_callback(context_, &PulseConnection::onContextState, this);
  pa_context_set_subscribe_callback(context_, &PulseConnection::onEvent, this);
  return true;
}

void PulseConnection::releaseContext() {
  if (!context_) return;
  pa_context_set_state_callback(context_, nullptr, nullptr);
  pa_context_set_subscribe_callback(context_, nullptr, nullptr);
  pa_context_disconnect(context_);
  pa_context_unref(context_);
  context_ = nullptr;
}

// Needs the loop lock and a thread other than the loop's. Zero or less waits without limit. True
// means only that something signalled, not that the awaited condition holds; false means the timer
// fired.
bool PulseConnection::wait(int timeoutMillis) {
  if (timeoutMillis <= 0) {
    pa_threaded_mainloop_wait(loop_);
    return true;
  }
  WaitTimer timer{this};
  const struct timeval at = afterMillis(timeoutMillis);
  pa_time_event* e = api()->time_new(
      api(), &at,
      [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* t) {
        auto* wt = static_cast<WaitTimer*>(t);
        wt->fired = true;
        wt->connection->signal();
      },
      &timer);
  pa_threaded_mainloop_wait(loop_);
  // The event points at a local variable, so it must be gone before the return. The lock is held
  // again here, so it cannot fire in between.
  api()->time_free(e);
  return !timer.fired;
}

void PulseConnection::onEvent(pa_context*, pa_subscription_event_type_t type, uint32_t index,
                              void* self) {
  auto* me = static_cast<PulseConnection*>(self);
  std::vector<int> ids;
  // The server sends the union of the masks asked for, so each listener's own mask is applied
  // here.
  for (const auto& entry : me->eventListeners_)
    if (pa_subscription_match_flags(entry.second.first, type)) ids.push_back(entry.first);
  for (int id : ids) {
    auto it = me->eventListeners_.find(id);
    if (it == me->eventListeners_.end()) continue;
    EventListener listener = it->second.second;
    listener(type, index);
  }
}

bool PulseConnection::connect(const std::string& clientName, std::string* error) {
  return open(clientName, true, error);
}

bool PulseConnection::startConnect(const std::string& clientName, std::string* error) {
  return open(clientName, false, error);
}

bool PulseConnection::open(const std::string& clientName, bool waitReady, std::string* error) {
  // With a context already there, nothing is done and the given name is ignored.
  if (context_) return true;
  clientName_ = clientName;
  loop_ = pa_threaded_mainloop_new();
  if (!loop_) {
    if (error) *error = "cannot create the audio main loop";
    return false;
  }
  if (!makeContext()) {
    if (error) *error = "cannot create the audio context";
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
    return false;
  }
  // The loop thread, once started, cannot dispatch before wait() or unlock() lets go of the lock,
  // so no state change slips by before connecting_ is set.
  lock();
  connecting_ = waitReady;
  bool ok = pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
            pa_threaded_mainloop_start(loop_) >= 0;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectMillis);
  while (ok && waitReady) {
    pa_context_state_t state = pa_context_get_state(context_);
    if (state == PA_CONTEXT_READY) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (!PA_CONTEXT_IS_GOOD(state) || left.count() <= 0) {
      ok = false;
      break;
    }
    wait(static_cast<int>(left.count()) + 1);
  }
  connecting_ = false;
  if (!ok && error) {
    // Read before disconnect() drops the context. The code is 0 when the deadline passed without
    // an error from the library.
    const int code = pa_context_errno(context_);
    *error = code ? pa_strerror(code) : "the audio server does not answer";
  }
  // For a started connect it stays 0, by which onContextState() recognises the first READY.
  if (ok && waitReady) generation_ = 1;
  // Must come before disconnect(): stopping the loop joins its thread, which may need the lock to
  // finish.
  unlock();
  if (!ok) disconnect();
  return ok;
}

// Call it without the loop lock and not from the loop thread.
void PulseConnection::disconnect() {
  if (!loop_) return;
  // Once the thread has ended no callback can run, so the rest needs no lock. Timer and context go
  // before the loop whose API they use.
  pa_threaded_mainloop_stop(loop_);
  if (retry_) api()->time_free(retry_);
  retry_ = nullptr;
  releaseContext();
  pa_threaded_mainloop_free(loop_);
  loop_ = nullptr;
  // Listeners do not survive a disconnect, but nextListener_ is not reset, so an old id cannot
  // match a later listener.
  eventListeners_.clear();
  stateListeners_.clear();
  subscribed_ = PA_SUBSCRIPTION_MASK_NULL;
  lost_ = false;
  retryMillis_ = 0;
  generation_ = 0;
  failedTries_ = 0;
}

// Takes over the caller's reference to the operation. Its callback should call signal(), or the
// wait may last until the deadline. True means the server answered, not that it agreed; on the
// loop thread it returns true at once, with no answer yet.
bool PulseConnection::waitFor(pa_operation* op, int timeoutMillis) {
  if (!op) return false;
  bool done = true;
  if (!inLoopThread()) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMillis);
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        pa_operation_cancel(op);  // its callback is not called any more
        break;
      }
      wait(static_cast<int>(left.count()) + 1);
    }
    done = pa_operation_get_state(op) == PA_OPERATION_DONE;
  }
  // Gives up only this reference: a request still running on the loop thread's behalf carries on,
  // held by its context.
  pa_operation_unref(op);
  return done;
}

int PulseConnection::addEventListener(pa_subscription_mask_t mask, EventListener listener) {
  const int id = nextListener_++;
  // Stored before the subscription is updated, which may wait, so the listener can be called
  // before its id is returned.
  eventListeners_[id] = {mask, std::move(listener)};
  updateSubscription();
  return id;
}

void PulseConnection::removeEventListener(int id) {
  if (eventListeners_.erase(id)) updateSubscription();
}

int PulseConnection::addStateListener(StateListener listener) {
  const int id = nextListener_++;
  stateListeners_[id] = std::move(listener);
  return id;
}

void PulseConnection::removeStateListener(int id) { stateListeners_.erase(id); }

void PulseConnection::updateSubscription() {
  unsigned mask = PA_SUBSCRIPTION_MASK_NULL;
  for (const auto& entry : eventListeners_) mask |= entry.second.first;
  // While not ready nothing is sent; onContextState() or a later change of listeners brings the
  // subscription up to date.
  if (mask == subscribed_ || !ready()) return;
  // Set before the wait, during which the lock is free and another update may compare against it.
  subscribed_ = static_cast<pa_subscription_mask_t>(mask);
  waitFor(pa_context_subscribe(
      context_, subscribed_,
      [](pa_context*, int, void* self) { static_cast<PulseConnection*>(self)->signal(); }, this));
}

}  // namespace earmark
