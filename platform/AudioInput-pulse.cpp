// AudioInput over a PulseRecordStream on a context of its own on the app
// process's shared connection (openStreamContext: record streams that share
// a client are held back behind each other by pipewire-pulse under load).
//
// Locking (see PulseConnection.h and PulseRecordStream.h): calls into libpulse
// run with the main loop's lock held; the read handler runs on the loop's
// thread with that lock held and calls the owner's callback with each block
// the stream reads (a hole as silence). The stream is made with PA_STREAM_DONT_MOVE, so the
// server kills it when its device goes (PA_ERR_KILLED) instead of moving it to
// another device; the removal event of the stream's source ends it as well
// (either may come first). The end handler is called once, on the loop thread.
#include <atomic>

#include "AudioInput.h"
#include "PulseRecordStream.h"
#include "SharedPulseConnection.h"

namespace earmark {
namespace {

constexpr pa_usec_t kBlockMicros = 20000;  // the stream's fragment: 20 ms blocks

class PulseAudioInput : public AudioInput {
 public:
  PulseAudioInput(std::shared_ptr<PulseConnection> pulse, Callback callback, void* context)
      : m_pulse(std::move(pulse)), m_callback(callback), m_context(context) {}

  ~PulseAudioInput() override {
    PulseConnection::Lock lock(*m_pulse);
    if (m_events) m_pulse->removeEventListener(m_events);
    if (m_states) m_pulse->removeStateListener(m_states);
    m_stream.close();
    PulseConnection::closeStreamContext(m_own);
  }

  bool connect(const std::string& device, uint32_t rate, uint32_t channels, std::string* error) {
    PulseConnection::Lock lock(*m_pulse);
    const pa_sample_spec spec = {PA_SAMPLE_FLOAT32LE, rate, static_cast<uint8_t>(channels)};
    if (!pa_sample_spec_valid(&spec)) return fail(error, "invalid sample format");
    pa_channel_map map;
    if (!pa_channel_map_init_auto(&map, channels, PA_CHANNEL_MAP_DEFAULT))
      pa_channel_map_init_extend(&map, channels, PA_CHANNEL_MAP_AUX);
    m_own = m_pulse->openStreamContext("Device recording", &PulseAudioInput::onContextState, this);
    if (!m_own) return fail(error, pa_strerror(pa_context_errno(m_pulse->context())));
    pa_context* c = m_own;
    // Bounded: a stopped server never answers.
    bool answered = true;
    pa_context_state_t cs;
    while ((cs = pa_context_get_state(c)) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(cs) && answered)
      answered = m_pulse->wait();
    if (cs != PA_CONTEXT_READY)
      return fail(error,
                  answered ? pa_strerror(pa_context_errno(c)) : "the audio server does not answer");
    PulseRecordStream::Settings settings;
    settings.name = "Device recording";
    settings.spec = spec;
    settings.map = &map;
    settings.fragmentBytes = static_cast<uint32_t>(pa_usec_to_bytes(kBlockMicros, &spec));
    settings.flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED |
                                                    PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (!m_stream.open(c, settings, device.empty() ? nullptr : device.c_str(),
                       &PulseAudioInput::onReadable, &PulseAudioInput::onStreamState, this))
      return fail(error, pa_strerror(pa_context_errno(c)));
    pa_stream_state_t s;
    while ((s = m_stream.state()) == PA_STREAM_CREATING && answered) answered = m_pulse->wait();
    if (s != PA_STREAM_READY)
      return fail(error,
                  answered ? pa_strerror(pa_context_errno(c)) : "the audio server does not answer");
    m_device = pa_stream_get_device_index(m_stream.stream());
    m_events = m_pulse->addEventListener(
        PA_SUBSCRIPTION_MASK_SOURCE, [this](pa_subscription_event_type_t type, uint32_t index) {
          const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
          // A port switch on the same device is a change, not a removal: the capture goes on.
          if (kind == PA_SUBSCRIPTION_EVENT_REMOVE && index == m_device) ended(End::DeviceGone);
        });
    // The connection tells a loss once (its own context may be heard later);
    // a new connection after a reconnection is for the next recording.
    m_states = m_pulse->addStateListener([this](pa_context_state_t state) {
      if (!PA_CONTEXT_IS_GOOD(state)) ended(End::ServerLost);
    });
    return true;
  }

  void setEndHandler(EndHandler handler, void* context) override {
    PulseConnection::Lock lock(*m_pulse);
    m_endHandler = handler;
    m_endContext = context;
  }

  // What the server queued while the stream was corked is older than the start: dropped.
  // Both requests go out together and are answered in order: one round trip.
  bool start() override {
    if (!m_stream.isOpen()) return false;
    PulseConnection::Lock lock(*m_pulse);
    Result flushed{m_pulse.get(), false}, started{m_pulse.get(), false};
    pa_stream* stream = m_stream.stream();
    pa_operation* flush = pa_stream_flush(stream, &PulseAudioInput::onSuccess, &flushed);
    pa_operation* uncork = pa_stream_cork(stream, 0, &PulseAudioInput::onSuccess, &started);
    m_pulse->waitFor(flush);
    m_pulse->waitFor(uncork);
    if (!flushed.success && started.success)  // not started after all: corked again
      if (pa_operation* op = pa_stream_cork(stream, 1, nullptr, nullptr)) pa_operation_unref(op);
    return flushed.success && started.success;
  }
  bool stop() override { return cork(true); }

 private:
  struct Result {
    PulseConnection* pulse;
    bool success;
  };

  bool cork(bool paused) {
    if (!m_stream.isOpen()) return false;
    PulseConnection::Lock lock(*m_pulse);
    Result result{m_pulse.get(), false};
    m_pulse->waitFor(
        pa_stream_cork(m_stream.stream(), paused ? 1 : 0, &PulseAudioInput::onSuccess, &result));
    return result.success;
  }

  static bool fail(std::string* error, const char* why) {
    if (error) *error = why;
    return false;
  }

  static void onContextState(pa_context*, void* self) {
    // The connect waits for READY; a failure later also fails the stream.
    static_cast<PulseAudioInput*>(self)->m_pulse->signal();
  }

  static void onStreamState(void* self, pa_stream_state_t state) {
    auto* me = static_cast<PulseAudioInput*>(self);
    me->m_pulse->signal();
    if (state != PA_STREAM_FAILED) return;
    // Killed with its device, or failed with its context (the server went).
    const bool serverGone = !PA_CONTEXT_IS_GOOD(pa_context_get_state(me->m_own));
    me->ended(serverGone ? End::ServerLost : End::DeviceGone);
  }

  // On the loop thread, lock held.
  void ended(End why) {
    if (m_ended.exchange(true)) return;
    if (m_endHandler) m_endHandler(m_endContext, why);
  }

  static void onSuccess(pa_stream*, int success, void* data) {
    auto* result = static_cast<Result*>(data);
    result->success = success != 0;
    result->pulse->signal();
  }

  static void onReadable(void* self) {
    auto* me = static_cast<PulseAudioInput*>(self);
    const size_t frameBytes = me->m_stream.frameBytes();
    me->m_stream.read([me, frameBytes](const void* data, size_t bytes) {
      if (const size_t frames = bytes / frameBytes)
        me->m_callback(me->m_context, static_cast<const float*>(data), frames);
    });
  }

  std::shared_ptr<PulseConnection> m_pulse;
  Callback m_callback;
  void* m_context;
  pa_context* m_own = nullptr;  // the stream's context
  PulseRecordStream m_stream;
  uint32_t m_device = PA_INVALID_INDEX;  // the source the stream records
  int m_events = 0, m_states = 0;        // listener ids
  EndHandler m_endHandler = nullptr;     // guarded by the loop lock
  void* m_endContext = nullptr;
  std::atomic<bool> m_ended{false};
};

}  // namespace

std::unique_ptr<AudioInput> AudioInput::open(const std::string& device, uint32_t rate,
                                             uint32_t channels, Callback callback, void* context,
                                             std::string* error) {
  std::string why;
  std::shared_ptr<PulseConnection> pulse = SharedPulseConnection::acquire(&why);
  if (!pulse) {
    if (error) *error = "no audio server: " + why;
    return nullptr;
  }
  auto input = std::make_unique<PulseAudioInput>(std::move(pulse), callback, context);
  if (!input->connect(device, rate, channels, error)) return nullptr;
  return input;
}

}  // namespace earmark
