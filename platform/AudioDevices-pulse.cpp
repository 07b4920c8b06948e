// AudioDevices over the app process's shared libpulse connection.
//
// Locking (see PulseConnection.h): every call into libpulse runs with the
// main-loop lock held; callbacks run on the loop's thread with that lock
// held, fill their request and signal the waiting caller. The change handler
// is copied under m_handlerLock and runs on the loop's thread: it must only
// post work elsewhere and never call back into this object.
//
// The list is empty whenever the server is not ready (libpulse refuses
// queries before READY, without a round trip). The state listener calls the
// change handler when a started connect's handshake ends, when the server
// goes and when the shared connection has made a new context after it came
// back (its event subscription is made again by the connection), so the
// device menu empties and fills again by itself.
#include <map>
#include <mutex>

#include "AudioDevices.h"
#include "SharedPulseConnection.h"

namespace earmark {

bool AudioDevices::setDataSource(const std::string& uid, const std::string& title) {
  for (const AudioDeviceInfo& d : allDevices())
    if (d.uid == uid) return setDataSource(d, title);
  return false;
}

bool AudioDevices::setInputVolume(const std::string& uid, float volume) {
  for (const AudioDeviceInfo& d : allDevices())
    if (d.uid == uid) return setInputVolume(d, volume);
  return false;
}

namespace {

// How long reachNow() waits: a server that is back answers in milliseconds.
constexpr int kReachMillis = 3000;

// One query: where its callback puts the answer, and the connection to signal.
template <typename T>
struct Request {
  PulseConnection* pulse;
  T result;
};

class PulseAudioDevices : public AudioDevices {
 public:
  using AudioDevices::setDataSource;
  using AudioDevices::setInputVolume;

  PulseAudioDevices(std::shared_ptr<PulseConnection> pulse, bool started)
      : m_pulse(std::move(pulse)) {
    PulseConnection::Lock lock(*m_pulse);
    m_listener = m_pulse->addEventListener(
        static_cast<pa_subscription_mask_t>(
            PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER),
        [this](pa_subscription_event_type_t, uint32_t) { onEvent(); });
    const pa_context_state_t state = pa_context_get_state(m_pulse->context());
    m_answered = state == PA_CONTEXT_READY && !m_pulse->lost();
    m_states = m_pulse->addStateListener([this](pa_context_state_t s) { onState(s); });
    // A started connect whose handshake ended before this listened.
    if (started && (state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state) || m_pulse->lost()))
      m_missedSettle = true;
  }

  ~PulseAudioDevices() override {
    PulseConnection::Lock lock(*m_pulse);
    m_pulse->removeEventListener(m_listener);
    m_pulse->removeStateListener(m_states);
  }

  Server server() override {
    PulseConnection::Lock lock(*m_pulse);
    const pa_context_state_t state = pa_context_get_state(m_pulse->context());
    if (m_pulse->lost() || !PA_CONTEXT_IS_GOOD(state))
      return m_answered ? Server::Lost : Server::NoServer;
    return state == PA_CONTEXT_READY ? Server::Ready : Server::Connecting;
  }

  Server reachNow() override {
    {
      PulseConnection::Lock lock(*m_pulse);
      if (m_pulse->lost()) m_pulse->retryNow(kReachMillis);
    }
    return server();
  }

  std::vector<AudioDeviceInfo> allDevices() override {
    Request<Listing> request{m_pulse.get(), {}};
    PulseConnection::Lock lock(*m_pulse);
    // The outputs first: a monitor is named after its output.
    m_pulse->waitFor(
        pa_context_get_sink_info_list(m_pulse->context(), &PulseAudioDevices::onSink, &request));
    m_pulse->waitFor(pa_context_get_source_info_list(m_pulse->context(),
                                                     &PulseAudioDevices::onSource, &request));
    return std::move(request.result.devices);
  }

  std::string defaultInputUID() override {
    Request<std::string> request{m_pulse.get(), {}};
    PulseConnection::Lock lock(*m_pulse);
    m_pulse->waitFor(
        pa_context_get_server_info(m_pulse->context(), &PulseAudioDevices::onServer, &request));
    return request.result;
  }

  bool setDataSource(const AudioDeviceInfo& device, const std::string& title) override {
    std::string port;
    for (const AudioDataSource& s : device.dataSources)
      if (s.title == title) port = s.name;
    if (port.empty()) return false;
    Request<bool> request{m_pulse.get(), false};
    PulseConnection::Lock lock(*m_pulse);
    m_pulse->waitFor(pa_context_set_source_port_by_name(m_pulse->context(), device.uid.c_str(),
                                                        port.c_str(), &PulseAudioDevices::onSuccess,
                                                        &request));
    return request.result;
  }

  bool setInputVolume(const AudioDeviceInfo& device, float volume) override {
    const auto channels = static_cast<uint8_t>(device.inputChannels);
    if (channels == 0) return false;
    pa_cvolume level;
    const double clamped = volume < 0 ? 0 : (volume > 1 ? 1 : volume);
    pa_cvolume_set(&level, channels, static_cast<pa_volume_t>(clamped * PA_VOLUME_NORM));
    Request<bool> request{m_pulse.get(), false};
    PulseConnection::Lock lock(*m_pulse);
    m_pulse->waitFor(pa_context_set_source_volume_by_name(
        m_pulse->context(), device.uid.c_str(), &level, &PulseAudioDevices::onSuccess, &request));
    return request.result;
  }

  void setChangeHandler(std::function<void()> handler) override {
    std::lock_guard<std::mutex> hold(m_handlerLock);
    m_handler = std::move(handler);
    if (m_handler && m_missedSettle) {
      m_missedSettle = false;
      m_handler();
    }
  }

 private:
  struct Output {
    std::string name, description;
  };
  // One allDevices() read: the outputs by index, then the devices.
  struct Listing {
    std::map<uint32_t, Output> outputs;
    std::vector<AudioDeviceInfo> devices;
  };

  static void onSink(pa_context*, const pa_sink_info* info, int eol, void* data) {
    auto* request = static_cast<Request<Listing>*>(data);
    if (eol) {
      request->pulse->signal();
      return;
    }
    if (info)
      request->result.outputs[info->index] = {info->name ? info->name : "",
                                              info->description ? info->description : ""};
  }

  static void onSource(pa_context*, const pa_source_info* info, int eol, void* data) {
    auto* request = static_cast<Request<Listing>*>(data);
    if (eol) {
      request->pulse->signal();
      return;
    }
    if (!info) return;
    AudioDeviceInfo d;
    d.deviceID = info->index;
    d.uid = info->name ? info->name : "";
    d.name = info->description ? info->description : "";
    if (info->monitor_of_sink != PA_INVALID_INDEX) {
      const auto output = request->result.outputs.find(info->monitor_of_sink);
      // An output that came after the sink list is left for the next read.
      if (output == request->result.outputs.end() || output->second.name.empty()) return;
      d.monitorOf = output->second.name;
      if (!output->second.description.empty()) d.name = output->second.description;
    }
    d.inputChannels = info->channel_map.channels;
    d.sampleRate = info->sample_spec.rate;
    d.volume = static_cast<float>(pa_cvolume_max(&info->volume)) / PA_VOLUME_NORM;
    for (uint32_t i = 0; i < info->n_ports; ++i) {
      const pa_source_port_info* port = info->ports[i];
      if (!port) continue;
      d.dataSources.push_back(
          {i, port->name ? port->name : "", port->description ? port->description : ""});
      if (port == info->active_port) d.currentDataSource = d.dataSources.back().title;
    }
    request->result.devices.push_back(std::move(d));
  }

  static void onServer(pa_context*, const pa_server_info* info, void* data) {
    auto* request = static_cast<Request<std::string>*>(data);
    if (info && info->default_source_name) request->result = info->default_source_name;
    request->pulse->signal();
  }

  static void onSuccess(pa_context*, int success, void* data) {
    auto* request = static_cast<Request<bool>*>(data);
    request->result = success != 0;
    request->pulse->signal();
  }

  // Loop thread, lock held. The connection tells only a handshake's end, a
  // loss (once) and a new context's READY.
  void onState(pa_context_state_t state) {
    if (state != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state)) return;
    if (state == PA_CONTEXT_READY) m_answered = true;
    std::function<void()> handler;
    {
      std::lock_guard<std::mutex> hold(m_handlerLock);
      handler = m_handler;
      if (!handler) m_missedSettle = true;
    }
    if (handler) handler();
  }

  void onEvent() {
    std::function<void()> handler;
    {
      std::lock_guard<std::mutex> hold(m_handlerLock);
      handler = m_handler;
    }
    if (handler) handler();
  }

  std::shared_ptr<PulseConnection> m_pulse;
  int m_listener = 0;
  int m_states = 0;
  bool m_answered = false;  // the server was ready once; guarded by the loop lock
  std::mutex m_handlerLock;
  std::function<void()> m_handler;
  bool m_missedSettle = false;  // the handshake ended with no handler; guarded by m_handlerLock
};

}  // namespace

std::unique_ptr<AudioDevices> AudioDevices::connect() {
  std::string error;
  std::shared_ptr<PulseConnection> pulse = SharedPulseConnection::acquire(&error);
  if (!pulse) return nullptr;
  return std::make_unique<PulseAudioDevices>(std::move(pulse), false);
}

std::unique_ptr<AudioDevices> AudioDevices::startConnect() {
  std::string error;
  std::shared_ptr<PulseConnection> pulse = SharedPulseConnection::start(&error);
  if (!pulse) return nullptr;
  return std::make_unique<PulseAudioDevices>(std::move(pulse), true);
}

}  // namespace earmark
