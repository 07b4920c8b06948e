// AudioInput over a libpulse record stream.
//
// Locking: calls into libpulse run with the threaded main loop's lock held;
// the read callback runs on the loop's thread with that lock held and calls
// the owner's callback with the block it peeked, then drops it.
#include "AudioInput.h"

#include <pulse/pulseaudio.h>

namespace earmark {
namespace {

class PulseAudioInput : public AudioInput {
 public:
  PulseAudioInput(Callback callback, void* context) : m_callback(callback), m_context(context) {}

  ~PulseAudioInput() override {
    if (m_loop) pa_threaded_mainloop_stop(m_loop);
    if (m_stream) {
      pa_stream_disconnect(m_stream);
      pa_stream_unref(m_stream);
    }
    if (m_pa) {
      pa_context_disconnect(m_pa);
      pa_context_unref(m_pa);
    }
    if (m_loop) pa_threaded_mainloop_free(m_loop);
  }

  bool open(const std::string& device, uint32_t rate, uint32_t channels, std::string* error) {
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop) return fail(error, "no main loop");
    m_pa = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Earmark");
    if (!m_pa) return fail(error, "no context");
    pa_context_set_state_callback(m_pa, &PulseAudioInput::onContextState, m_loop);
    if (pa_context_connect(m_pa, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(m_loop) < 0)
      return fail(error, "no audio server");
    pa_threaded_mainloop_lock(m_loop);
    const bool ok = connect(device, rate, channels, error);
    pa_threaded_mainloop_unlock(m_loop);
    return ok;
  }

  // What the server queued while the stream was corked is older than the start: dropped.
  bool start() override { return flush() && cork(false); }
  bool stop() override { return cork(true); }

 private:
  struct Result {
    pa_threaded_mainloop* loop;
    bool done;
    bool success;
  };

  // With the loop locked.
  bool connect(const std::string& device, uint32_t rate, uint32_t channels, std::string* error) {
    pa_context_state_t state;
    while ((state = pa_context_get_state(m_pa)) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state))
      pa_threaded_mainloop_wait(m_loop);
    if (state != PA_CONTEXT_READY) return fail(error, pa_strerror(pa_context_errno(m_pa)));
    const pa_sample_spec spec = {PA_SAMPLE_FLOAT32LE, rate, static_cast<uint8_t>(channels)};
    pa_channel_map map;
    if (!pa_channel_map_init_auto(&map, channels, PA_CHANNEL_MAP_DEFAULT))
      pa_channel_map_init_extend(&map, channels, PA_CHANNEL_MAP_AUX);
    if (!pa_sample_spec_valid(&spec)) return fail(error, "invalid sample format");
    m_stream = pa_stream_new(m_pa, "Device recording", &spec, &map);
    if (!m_stream) return fail(error, pa_strerror(pa_context_errno(m_pa)));
    m_frameBytes = pa_frame_size(&spec);
    pa_stream_set_state_callback(m_stream, &PulseAudioInput::onStreamState, m_loop);
    pa_stream_set_read_callback(m_stream, &PulseAudioInput::onRead, this);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(20000, &spec));  // 20 ms blocks
    attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_record(m_stream, device.empty() ? nullptr : device.c_str(), &attr,
                                 flags) < 0)
      return fail(error, pa_strerror(pa_context_errno(m_pa)));
    pa_stream_state_t s;
    while ((s = pa_stream_get_state(m_stream)) == PA_STREAM_CREATING)
      pa_threaded_mainloop_wait(m_loop);
    if (s != PA_STREAM_READY) return fail(error, pa_strerror(pa_context_errno(m_pa)));
    return true;
  }

  bool flush() {
    if (!m_stream) return false;
    pa_threaded_mainloop_lock(m_loop);
    Result result{m_loop, false, false};
    pa_operation* op = pa_stream_flush(m_stream, &PulseAudioInput::onSuccess, &result);
    wait(op, result);
    pa_threaded_mainloop_unlock(m_loop);
    return result.success;
  }

  // With the loop locked.
  void wait(pa_operation* op, Result& result) {
    if (!op) return;
    while (!result.done && pa_operation_get_state(op) == PA_OPERATION_RUNNING)
      pa_threaded_mainloop_wait(m_loop);
    pa_operation_unref(op);
  }

  bool cork(bool paused) {
    if (!m_stream) return false;
    pa_threaded_mainloop_lock(m_loop);
    Result result{m_loop, false, false};
    wait(pa_stream_cork(m_stream, paused ? 1 : 0, &PulseAudioInput::onSuccess, &result), result);
    pa_threaded_mainloop_unlock(m_loop);
    return result.success;
  }

  static bool fail(std::string* error, const char* why) {
    if (error) *error = why;
    return false;
  }

  static void onContextState(pa_context*, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
  }
  static void onStreamState(pa_stream*, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
  }

  static void onSuccess(pa_stream*, int success, void* data) {
    auto* result = static_cast<Result*>(data);
    result->done = true;
    result->success = success != 0;
    pa_threaded_mainloop_signal(result->loop, 0);
  }

  static void onRead(pa_stream* stream, size_t, void* self) {
    auto* me = static_cast<PulseAudioInput*>(self);
    const void* data = nullptr;
    size_t bytes = 0;
    while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &bytes) == 0) {
      if (bytes == 0) break;
      // A hole (no data) is dropped as it is.
      if (data)
        me->m_callback(me->m_context, static_cast<const float*>(data), bytes / me->m_frameBytes);
      pa_stream_drop(stream);
    }
  }

  Callback m_callback;
  void* m_context;
  pa_threaded_mainloop* m_loop = nullptr;
  pa_context* m_pa = nullptr;
  pa_stream* m_stream = nullptr;
  size_t m_frameBytes = 4;
};

}  // namespace

std::unique_ptr<AudioInput> AudioInput::open(const std::string& device, uint32_t rate,
                                             uint32_t channels, Callback callback, void* context,
                                             std::string* error) {
  auto input = std::make_unique<PulseAudioInput>(callback, context);
  if (!input->open(device, rate, channels, error)) return nullptr;
  return input;
}

}  // namespace earmark
