/*
 * Mirrors the server's sink inputs and clients in two maps, both touched under the loop lock.
 * relist() asks for everything once the connection is ready; after that onEvent() asks again for a
 * single entry or erases it. The answers arrive in onInputInfo() and onClientInfo(), which store
 * the entries and call the change handler when an answer ends. streams() joins the two maps on the
 * client index at the time of the call, so a client that is heard of late still completes its
 * streams.
 */
#include "PlaybackStreams.h"

#include <algorithm>
#include <cstdlib>

namespace earmark {
namespace {

const char* const kKeys[] = {PA_PROP_APPLICATION_NAME, PA_PROP_APPLICATION_PROCESS_BINARY,
                             PA_PROP_APPLICATION_ICON_NAME, PA_PROP_APPLICATION_ID,
                             PA_PROP_APPLICATION_PROCESS_ID};

// Keys the list lacks are left out rather than stored empty: streams() fills gaps with
// map::insert, which would take an empty entry for a present one.
std::map<std::string, std::string> valuesOf(const pa_proplist* props) {
  std::map<std::string, std::string> values;
  if (!props) return values;
  for (const char* key : kKeys)
    if (const char* value = pa_proplist_gets(props, key)) values[key] = value;
  return values;
}

}  // namespace

PlaybackStreams::PlaybackStreams(std::shared_ptr<PulseConnection> pulse)
    : pulse_(std::move(pulse)) {
  PulseConnection::Lock lock(*pulse_);
  // Listeners are in place before the list is requested, so a stream that starts in between is
  // reported by an event.
  eventListener_ = pulse_->addEventListener(
      static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK_INPUT |
                                          PA_SUBSCRIPTION_MASK_CLIENT),
      [this](pa_subscription_event_type_t type, uint32_t index) { onEvent(type, index); });
  stateListener_ = pulse_->addStateListener([this](pa_context_state_t state) { onState(state); });
  // A connection that is ready already sends no further READY, so the first list has to be asked
  // for here; otherwise onState() does it.
  if (pulse_->ready()) relist();
}

PlaybackStreams::~PlaybackStreams() {
  PulseConnection::Lock lock(*pulse_);
  // Goes before the loop over pending_: removing the listener may wait for the server and let the
  // loop thread run, and callbacks run then can still add requests.
  pulse_->removeEventListener(eventListener_);
  pulse_->removeStateListener(stateListener_);
  for (pa_operation* op : pending_) {
    if (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_operation_cancel(op);
    pa_operation_unref(op);
  }
}

std::vector<PlaybackStream> PlaybackStreams::streams() {
  std::vector<PlaybackStream> list;
  PulseConnection::Lock lock(*pulse_);
  for (const auto& [index, input] : inputs_) {
    std::map<std::string, std::string> values = input.values;
    auto client = clients_.find(input.client);
    // insert() keeps existing keys, so a stream's own value wins over its client's.
    if (client != clients_.end()) values.insert(client->second.begin(), client->second.end());
    PlaybackStream s;
    s.index = index;
    s.appName = values[PA_PROP_APPLICATION_NAME];
    s.binary = values[PA_PROP_APPLICATION_PROCESS_BINARY];
    s.iconName = values[PA_PROP_APPLICATION_ICON_NAME];
    s.appID = values[PA_PROP_APPLICATION_ID];
    // A missing id reads as an empty string, which atol turns into 0, the pid for "not told".
    s.pid = static_cast<pid_t>(std::atol(values[PA_PROP_APPLICATION_PROCESS_ID].c_str()));
    s.corked = input.corked;
    s.ofModule = input.ofModule;
    list.push_back(std::move(s));
  }
  return list;
}

void PlaybackStreams::setChangeHandler(std::function<void()> handler) {
  PulseConnection::Lock lock(*pulse_);
  handler_ = std::move(handler);
}

void PlaybackStreams::track(pa_operation* op) {
  // libpulse returns null when it cannot issue the request, for instance on a context that is not
  // ready.
  if (!op) return;
  pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                [](pa_operation* o) {
                                  // The request whose callback is running now still counts as
                                  // running, so a follow-up request made from onInputInfo() does
                                  // not drop it.
                                  if (pa_operation_get_state(o) == PA_OPERATION_RUNNING)
                                    return false;
                                  pa_operation_unref(o);
                                  return true;
                                }),
                 pending_.end());
  pending_.push_back(op);
}

void PlaybackStreams::changed() {
  if (handler_) handler_();
}

void PlaybackStreams::relist() {
  inputs_.clear();
  clients_.clear();
  // Fetched anew each time, because a reconnect replaces the context.
  pa_context* c = pulse_->context();
  // Clients are asked for first so that onInputInfo() normally finds them and need not request
  // them one by one.
  track(pa_context_get_client_info_list(c, &PlaybackStreams::onClientInfo, this));
  track(pa_context_get_sink_input_info_list(c, &PlaybackStreams::onInputInfo, this));
}

void PlaybackStreams::requestInput(uint32_t index) {
  track(pa_context_get_sink_input_info(pulse_->context(), index, &PlaybackStreams::onInputInfo,
                                       this));
}

void PlaybackStreams::requestClient(uint32_t index) {
  track(pa_context_get_client_info(pulse_->context(), index, &PlaybackStreams::onClientInfo, this));
}

void PlaybackStreams::onEvent(pa_subscription_event_type_t type, uint32_t index) {
  const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
  const bool removed = (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE;
  if (facility == PA_SUBSCRIPTION_EVENT_SINK_INPUT) {
    if (!removed) {
      // New and changed inputs are handled alike: the whole entry is read again.
      requestInput(index);
    } else if (inputs_.erase(index)) {
      changed();
    }
  } else if (facility == PA_SUBSCRIPTION_EVENT_CLIENT) {
    if (!removed)
      requestClient(index);
    else
      clients_.erase(index);
  }
}

void PlaybackStreams::onState(pa_context_state_t state) {
  if (state == PA_CONTEXT_READY) {
    relist();
  } else if (!PA_CONTEXT_IS_GOOD(state)) {
    inputs_.clear();
    clients_.clear();
  }
  changed();
}

void PlaybackStreams::onInputInfo(pa_context*, const pa_sink_input_info* info, int eol,
                                  void* self) {
  auto* streams = static_cast<PlaybackStreams*>(self);
  // The entries of an answer come with eol 0; a last call without an entry has eol positive at the
  // end or negative on an error. The handler is thus called once per answer, not per stream.
  if (eol || !info) {
    if (eol) streams->changed();
    return;
  }
  Properties& input = streams->inputs_[info->index];
  input.values = valuesOf(info->proplist);
  input.client = info->client;
  input.corked = info->corked != 0;
  // An owner module alone proves nothing, as a client's stream can carry one too. Module 12
  // without a client gives true; module 12 with client 7 gives false.
  input.ofModule = info->owner_module != PA_INVALID_INDEX && info->client == PA_INVALID_INDEX;
  if (info->client != PA_INVALID_INDEX && !streams->clients_.count(info->client))
    streams->requestClient(info->client);
}

void PlaybackStreams::onClientInfo(pa_context*, const pa_client_info* info, int eol, void* self) {
  auto* streams = static_cast<PlaybackStreams*>(self);
  if (eol || !info) {
    if (eol) streams->changed();
    return;
  }
  streams->clients_[info->index] = valuesOf(info->proplist);
}

}  // namespace earmark
