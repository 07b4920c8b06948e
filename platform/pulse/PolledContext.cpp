/*
 * Drives a second, private main loop from one-shot timers on the owner's loop. open() builds loop
 * and context and arms the first timer; onTimer() then iterates, makes the after-iteration call
 * and arms the next. pump() iterates between timers. While either runs, iterating_ is set, and
 * release() only marks the object, which the running function deletes at its end.
 */
#include "PolledContext.h"

#include "PulseConnection.h"

namespace earmark {
namespace {

// Dispatches at most this many rounds per tick: a server that never stops
// sending cannot hold the loop thread.
constexpr int kMaxRounds = 64;

}  // namespace

PolledContext::PolledContext(PulseConnection& owner, uint64_t intervalMicros)
    : owner_(owner), intervalMicros_(intervalMicros) {}

std::unique_ptr<PolledContext> PolledContext::open(PulseConnection& owner, const std::string& name,
                                                   uint64_t intervalMicros,
                                                   pa_context_notify_cb_t onState, void* userdata) {
  if (!owner.loop()) return nullptr;
  std::unique_ptr<PolledContext> polled(new PolledContext(owner, intervalMicros));
  polled->loop_ = pa_mainloop_new();
  // From here on a failed step just returns: the destructor frees whatever has been made so far.
  if (!polled->loop_) return nullptr;
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, owner.clientName().c_str());
  pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "production");
  polled->context_ =
      pa_context_new_with_proplist(pa_mainloop_get_api(polled->loop_), name.c_str(), props);
  pa_proplist_free(props);
  if (!polled->context_) return nullptr;
  pa_context_set_state_callback(polled->context_, onState, userdata);
  if (pa_context_connect(polled->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    return nullptr;
  polled->arm();
  return polled;
}

PolledContext::~PolledContext() {
  if (timer_) owner_.api()->time_free(timer_);
  if (context_) {
    // Cleared before the disconnect, which would otherwise report the terminated state to
    // userdata.
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
  }
  // Last, because the context still uses this loop's API while it disconnects.
  if (loop_) pa_mainloop_free(loop_);
}

void PolledContext::release(std::unique_ptr<PolledContext>& polled) {
  if (!polled) return;
  if (polled->iterating_) {
    polled->released_ = true;
    polled.release();  // onTimer frees it once its iteration is over
    return;
  }
  polled.reset();
}

void PolledContext::iterate() {
  // Zero means do not block. A result of 0 says nothing was left to dispatch, a negative one an
  // error or quit.
  for (int round = 0; round < kMaxRounds && !released_; ++round)
    if (pa_mainloop_iterate(loop_, 0, nullptr) <= 0) break;
}

// May delete this object in its last line, so a caller must check that it still holds it before
// using it again.
void PolledContext::pump() {
  if (iterating_) return;
  iterating_ = true;
  iterate();
  iterating_ = false;
  // Released by a callback of this pump: its owner has let it go already.
  if (released_) std::unique_ptr<PolledContext> owned(this);
}

void PolledContext::arm() {
  const bool ready = context_ && pa_context_get_state(context_) == PA_CONTEXT_READY;
  timeval at{};
  pa_gettimeofday(&at);
  // The interval is read at each arming, which is how setInterval() takes effect.
  pa_timeval_add(&at, ready ? intervalMicros_ : kConnectMicros);
  timer_ = owner_.api()->time_new(owner_.api(), &at, &PolledContext::onTimer, this);
}

void PolledContext::onTimer(pa_mainloop_api* api, pa_time_event* event, const struct timeval*,
                            void* self) {
  auto* polled = static_cast<PolledContext*>(self);
  api->time_free(event);
  // Keeps the destructor from freeing the event a second time.
  polled->timer_ = nullptr;
  polled->iterating_ = true;
  polled->iterate();
  // Still inside iterating_, so the call may release the object without destroying the function
  // that is running.
  if (!polled->released_ && polled->afterIteration_) polled->afterIteration_();
  polled->iterating_ = false;
  if (polled->released_) {
    std::unique_ptr<PolledContext> owned(polled);  // released from inside the iteration
    return;
  }
  polled->arm();
}

}  // namespace earmark
