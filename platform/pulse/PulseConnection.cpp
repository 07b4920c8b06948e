#include "PulseConnection.h"

#include <vector>

namespace earmark {

PulseConnection::~PulseConnection() { disconnect(); }

void PulseConnection::onContextState(pa_context* c, void* self) {
  auto* me = static_cast<PulseConnection*>(self);
  me->signal();
  if (me->connecting_) return;  // connect() is watching the state itself
  const pa_context_state_t state = pa_context_get_state(c);
  std::vector<int> ids;
  for (const auto& entry : me->stateListeners_) ids.push_back(entry.first);
  for (int id : ids) {
    auto it = me->stateListeners_.find(id);
    if (it == me->stateListeners_.end()) continue;  // removed by an earlier listener
    StateListener listener = it->second;
    listener(state);
  }
}

void PulseConnection::onEvent(pa_context*, pa_subscription_event_type_t type, uint32_t index,
                              void* self) {
  auto* me = static_cast<PulseConnection*>(self);
  std::vector<int> ids;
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
  if (context_) return true;
  loop_ = pa_threaded_mainloop_new();
  if (!loop_) {
    if (error) *error = "cannot create the audio main loop";
    return false;
  }
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, clientName.c_str());
  pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "production");
  context_ = pa_context_new_with_proplist(api(), clientName.c_str(), props);
  pa_proplist_free(props);
  if (!context_) {
    if (error) *error = "cannot create the audio context";
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
    return false;
  }
  pa_context_set_state_callback(context_, &PulseConnection::onContextState, this);
  pa_context_set_subscribe_callback(context_, &PulseConnection::onEvent, this);
  lock();
  connecting_ = true;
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
  connecting_ = false;
  if (!ok && error) *error = pa_strerror(pa_context_errno(context_));
  unlock();
  if (!ok) disconnect();
  return ok;
}

void PulseConnection::disconnect() {
  if (!loop_) return;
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
  eventListeners_.clear();
  stateListeners_.clear();
  subscribed_ = PA_SUBSCRIPTION_MASK_NULL;
}

void PulseConnection::waitFor(pa_operation* op) {
  if (!op) return;
  if (!inLoopThread()) {
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) wait();
  }
  pa_operation_unref(op);
}

int PulseConnection::addEventListener(pa_subscription_mask_t mask, EventListener listener) {
  const int id = nextListener_++;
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
  if (mask == subscribed_ || !ready()) return;
  subscribed_ = static_cast<pa_subscription_mask_t>(mask);
  waitFor(pa_context_subscribe(
      context_, subscribed_,
      [](pa_context*, int, void* self) { static_cast<PulseConnection*>(self)->signal(); }, this));
}

}  // namespace earmark
