// AudioDevices over libpulse.
//
// Locking: every call into libpulse runs with the threaded main loop's lock
// held (pa_threaded_mainloop_lock); callbacks run on the loop's thread with
// that lock held, fill their request and signal the waiting caller. The
// change handler is copied under m_handlerLock and runs on the loop's thread:
// it must only post work elsewhere and never call back into this object.
#include "AudioDevices.h"

#include <pulse/pulseaudio.h>

#include <mutex>

namespace earmark {
namespace {

// One query: where its callback puts the answer, and the loop to signal.
template <typename T>
struct Request {
  pa_threaded_mainloop* loop;
  T result;
};

class PulseAudioDevices : public AudioDevices {
 public:
  ~PulseAudioDevices() override {
    if (m_loop) pa_threaded_mainloop_stop(m_loop);
    if (m_context) {
      pa_context_disconnect(m_context);
      pa_context_unref(m_context);
    }
    if (m_loop) pa_threaded_mainloop_free(m_loop);
  }

  bool open() {
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop) return false;
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "earmark devices");
    if (!m_context) return false;
    pa_context_set_state_callback(m_context, &PulseAudioDevices::onState, m_loop);
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
    if (pa_threaded_mainloop_start(m_loop) < 0) return false;
    pa_threaded_mainloop_lock(m_loop);
    pa_context_state_t state;
    while ((state = pa_context_get_state(m_context)) != PA_CONTEXT_READY &&
           PA_CONTEXT_IS_GOOD(state))
      pa_threaded_mainloop_wait(m_loop);
    const bool ready = state == PA_CONTEXT_READY;
    if (ready) {
      pa_context_set_subscribe_callback(m_context, &PulseAudioDevices::onEvent, this);
      const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE |
                                                            PA_SUBSCRIPTION_MASK_SERVER);
      if (pa_operation* op = pa_context_subscribe(m_context, mask, nullptr, nullptr))
        pa_operation_unref(op);
    }
    pa_threaded_mainloop_unlock(m_loop);
    return ready;
  }

  std::vector<AudioDeviceInfo> allDevices() override {
    Request<std::vector<AudioDeviceInfo>> request{m_loop, {}};
    pa_threaded_mainloop_lock(m_loop);
    run(pa_context_get_source_info_list(m_context, &PulseAudioDevices::onSource, &request));
    pa_threaded_mainloop_unlock(m_loop);
    return request.result;
  }

  std::string defaultInputUID() override {
    Request<std::string> request{m_loop, {}};
    pa_threaded_mainloop_lock(m_loop);
    run(pa_context_get_server_info(m_context, &PulseAudioDevices::onServer, &request));
    pa_threaded_mainloop_unlock(m_loop);
    return request.result;
  }

  bool setDataSource(const std::string& uid, const std::string& title) override {
    std::string port;
    for (const AudioDeviceInfo& d : allDevices())
      if (d.uid == uid)
        for (const AudioDataSource& s : d.dataSources)
          if (s.title == title) port = s.name;
    if (port.empty()) return false;
    Request<bool> request{m_loop, false};
    pa_threaded_mainloop_lock(m_loop);
    run(pa_context_set_source_port_by_name(m_context, uid.c_str(), port.c_str(),
                                           &PulseAudioDevices::onSuccess, &request));
    pa_threaded_mainloop_unlock(m_loop);
    return request.result;
  }

  bool setInputVolume(const std::string& uid, float volume) override {
    uint8_t channels = 0;
    for (const AudioDeviceInfo& d : allDevices())
      if (d.uid == uid) channels = static_cast<uint8_t>(d.inputChannels);
    if (channels == 0) return false;
    pa_cvolume level;
    const double clamped = volume < 0 ? 0 : (volume > 1 ? 1 : volume);
    pa_cvolume_set(&level, channels, static_cast<pa_volume_t>(clamped * PA_VOLUME_NORM));
    Request<bool> request{m_loop, false};
    pa_threaded_mainloop_lock(m_loop);
    run(pa_context_set_source_volume_by_name(m_context, uid.c_str(), &level,
                                             &PulseAudioDevices::onSuccess, &request));
    pa_threaded_mainloop_unlock(m_loop);
    return request.result;
  }

  void setChangeHandler(std::function<void()> handler) override {
    std::lock_guard<std::mutex> hold(m_handlerLock);
    m_handler = std::move(handler);
  }

 private:
  // Waits, with the loop locked, until the operation has finished.
  void run(pa_operation* op) {
    if (!op) return;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(m_loop);
    pa_operation_unref(op);
  }

  static void onState(pa_context*, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
  }

  static void onSource(pa_context*, const pa_source_info* info, int eol, void* data) {
    auto* request = static_cast<Request<std::vector<AudioDeviceInfo>>*>(data);
    if (eol) {
      pa_threaded_mainloop_signal(request->loop, 0);
      return;
    }
    if (!info || info->monitor_of_sink != PA_INVALID_INDEX) return;
    AudioDeviceInfo d;
    d.deviceID = info->index;
    d.uid = info->name ? info->name : "";
    d.name = info->description ? info->description : "";
    d.inputChannels = info->channel_map.channels;
    d.sampleRate = info->sample_spec.rate;
    for (uint32_t i = 0; i < info->n_ports; ++i) {
      const pa_source_port_info* port = info->ports[i];
      if (!port) continue;
      d.dataSources.push_back(
          {i, port->name ? port->name : "", port->description ? port->description : ""});
      if (port == info->active_port) d.currentDataSource = d.dataSources.back().title;
    }
    request->result.push_back(std::move(d));
  }

  static void onServer(pa_context*, const pa_server_info* info, void* data) {
    auto* request = static_cast<Request<std::string>*>(data);
    if (info && info->default_source_name) request->result = info->default_source_name;
    pa_threaded_mainloop_signal(request->loop, 0);
  }

  static void onSuccess(pa_context*, int success, void* data) {
    auto* request = static_cast<Request<bool>*>(data);
    request->result = success != 0;
    pa_threaded_mainloop_signal(request->loop, 0);
  }

  static void onEvent(pa_context*, pa_subscription_event_type_t, uint32_t, void* self) {
    auto* me = static_cast<PulseAudioDevices*>(self);
    std::function<void()> handler;
    {
      std::lock_guard<std::mutex> hold(me->m_handlerLock);
      handler = me->m_handler;
    }
    if (handler) handler();
  }

  pa_threaded_mainloop* m_loop = nullptr;
  pa_context* m_context = nullptr;
  std::mutex m_handlerLock;
  std::function<void()> m_handler;
};

}  // namespace

std::unique_ptr<AudioDevices> AudioDevices::connect() {
  auto devices = std::make_unique<PulseAudioDevices>();
  if (!devices->open()) return nullptr;
  return devices;
}

}  // namespace earmark
