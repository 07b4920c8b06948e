/*
 * Opens and closes a libpulse record stream and passes its C callbacks on to plain handlers with a
 * userdata pointer. open() drops a stream left from before, and a step that fails once the stream
 * is made goes through close(), so a false result leaves nothing behind. The static callbacks find
 * their object through the pointer given to libpulse, so the object must stay at one address while
 * the stream is open.
 */
#include "PulseRecordStream.h"

#include "PulseConnection.h"

namespace earmark {
namespace {

constexpr pa_usec_t kSilenceMicros = 20000;  // the zero block when no fragment is asked

}  // namespace

bool PulseRecordStream::open(pa_context* context, const Settings& settings, const char* source,
                             ReadableHandler onReadable, StateHandler onState, void* userdata) {
  close();
  if (!context || !pa_sample_spec_valid(&settings.spec)) return false;
  stream_ = pa_stream_new(context, settings.name, &settings.spec, settings.map);
  if (!stream_) return false;
  // Must come before the connect: libpulse takes the sink input to record only on a stream not yet
  // connected.
  if (settings.monitorOf != PA_INVALID_INDEX &&
      pa_stream_set_monitor_stream(stream_, settings.monitorOf) < 0) {
    close();
    return false;
  }
  frameBytes_ = pa_frame_size(&settings.spec);
  const size_t silenceBytes = settings.fragmentBytes != uint32_t(-1)
                                  ? settings.fragmentBytes
                                  : pa_usec_to_bytes(kSilenceMicros, &settings.spec);
  // At least one frame long, or handOn() would round the piece down to 0 and skip the hole. With
  // no fragment set, 48 kHz stereo 16-bit gives 960 frames, 3840 bytes.
  silence_.assign(silenceBytes < frameBytes_ ? frameBytes_ : silenceBytes, 0);
  onReadable_ = onReadable;
  onState_ = onState;
  userdata_ = userdata;
  pa_stream_set_read_callback(stream_, &PulseRecordStream::onRead, this);
  pa_stream_set_state_callback(stream_, &PulseRecordStream::onState, this);
  pa_buffer_attr attr{uint32_t(-1), uint32_t(-1), uint32_t(-1), uint32_t(-1),
                      settings.fragmentBytes};
  if (pa_stream_connect_record(stream_, source, &attr, settings.flags) < 0) {
    close();
    return false;
  }
  return true;
}

void PulseRecordStream::close() {
  PulseConnection::releaseStream(stream_);
  onReadable_ = nullptr;
  onState_ = nullptr;
  userdata_ = nullptr;
}

size_t PulseRecordStream::readableBytes() const {
  if (!stream_) return 0;
  const size_t readable = pa_stream_readable_size(stream_);
  // libpulse returns size_t(-1) on an error, which would otherwise read as a huge queue.
  return readable == size_t(-1) ? 0 : readable;
}

void PulseRecordStream::onRead(pa_stream*, size_t, void* self) {
  auto* me = static_cast<PulseRecordStream*>(self);
  if (me->onReadable_) me->onReadable_(me->userdata_);
}

void PulseRecordStream::onState(pa_stream* stream, void* self) {
  auto* me = static_cast<PulseRecordStream*>(self);
  if (me->onState_) me->onState_(me->userdata_, pa_stream_get_state(stream));
}

}  // namespace earmark
