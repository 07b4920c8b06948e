// Movie over AudioDecoder and a libpulse playback stream on the app process's
// shared connection (SharedPulseConnection.h, whose rules hold here).
//
// Locking: every libpulse call and every field below marked "loop lock" is
// used with the connection's main-loop lock held. libpulse callbacks run on the
// loop thread with the lock held; they only change state and signal the
// loop, never decode, allocate large buffers or wait. The feeder thread waits
// on the loop (pa_threaded_mainloop_wait) for room in the stream or for a
// command of the main thread, and decodes with the lock released.
//
// Server loss: the stream fails with the context, playing stops at the
// audible position and the main thread hears it once. When the shared
// connection is READY again (it reconnects by itself) the stream is made anew
// on the loop thread, without waiting; the movie is playable again once that
// stream is ready, from where it stopped.
#include "Movie.h"

#include "AudioDecoder.h"
#include "SharedPulseConnection.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace earmark {
namespace {

constexpr int kBufferMs = 80;        // the stream's target latency
constexpr int64_t kDecodeAhead = 4;  // decoded audio kept ready, in stream buffers

using Locked = PulseConnection::Lock;

}  // namespace

struct Movie::Impl : std::enable_shared_from_this<Movie::Impl> {
  Poster poster;
  Events events;
  std::shared_ptr<PulseConnection> conn;  // the app process's shared connection
  std::unique_ptr<AudioDecoder> decoder;  // feeder thread only
  std::thread feeder;
  int rate = 0, channels = 0;
  size_t frameBytes = 0;

  // Loop lock.
  int64_t durationMs = 0;  // declared, then what decoding found
  pa_stream* stream = nullptr;
  int stateListener = 0;
  bool quit = false;
  bool playing = false;
  bool ended = false;
  bool failed = false;
  uint64_t generation = 0;  // raised by every new time: older drains and ends are void
  bool seekPending = true;  // the feeder seeks the decoder to seekMs
  int64_t seekMs = 0;
  int64_t writeFrames = 0;   // file position of the end of what was written
  int64_t segmentStart = 0;  // file position where writing restarted last
  int64_t stoppedMs = 0;     // position while not playing
  bool draining = false;
  uint64_t drainGeneration = 0;

  // Feeder thread only.
  std::vector<float> pending;
  size_t pendingAt = 0;  // samples of `pending` already written
  bool decoderAtEnd = false;
  int64_t decodedFrom = 0;  // file position the decoder was last sought to

  // Loop lock held: the decoder reached the end of the file at `endFrames`.
  // Audio decoded past the seek point ends the file exactly there; nothing
  // decoded means the file ends at or before it.
  void decodedToEnd(int64_t endFrames) {
    durationMs =
        endFrames > decodedFrom ? msOf(endFrames) : std::min(durationMs, msOf(decodedFrom));
    stoppedMs = std::min(stoppedMs, durationMs);
  }

  int64_t framesOf(int64_t ms) const { return ms * rate / 1000; }
  int64_t msOf(int64_t frames) const { return frames * 1000 / rate; }

  // Loop lock held. The audible position in ms.
  int64_t audibleMs() const {
    if (!playing) return ended ? durationMs : stoppedMs;
    pa_usec_t latency = 0;
    int negative = 0;
    int64_t frames = writeFrames;
    if (pa_stream_get_latency(stream, &latency, &negative) == 0) {
      const auto late = static_cast<int64_t>(latency * static_cast<pa_usec_t>(rate) / 1000000);
      frames = negative ? writeFrames + late : writeFrames - late;
    } else {
      frames = segmentStart;
    }
    frames = std::max(frames, segmentStart);
    return std::min(msOf(frames), durationMs);
  }

  // Loop lock held: the stream restarts at `ms`.
  void restartAt(int64_t ms) {
    ++generation;
    draining = false;
    ended = false;
    seekPending = true;
    seekMs = ms;
    stoppedMs = ms;
    writeFrames = segmentStart = framesOf(ms);
    if (stream && !failed) {
      if (pa_operation* op = pa_stream_flush(stream, nullptr, nullptr)) pa_operation_unref(op);
      if (pa_operation* op = pa_stream_update_timing_info(stream, nullptr, nullptr))
        pa_operation_unref(op);
    }
    conn->signal();
  }

  void cork(bool on) {
    if (!stream || failed) return;
    if (pa_operation* op = pa_stream_cork(stream, on ? 1 : 0, nullptr, nullptr))
      pa_operation_unref(op);
  }

  // Loop lock held. The one path of a failed stream: playing stops and the
  // main thread is told once.
  void streamFailed(const std::string& reason) {
    if (failed) return;
    // The failed stream tells no latency any more: what was written, less
    // its target buffer, is about what had been heard.
    if (playing)
      stoppedMs =
          std::clamp<int64_t>(msOf(writeFrames) - kBufferMs, msOf(segmentStart), durationMs);
    failed = true;
    playing = false;
    conn->signal();
    std::weak_ptr<Impl> self = weak_from_this();
    poster([self, reason] {
      if (auto impl = self.lock())
        if (impl->events.streamFailed) impl->events.streamFailed(reason);
    });
  }

  static void onStreamState(pa_stream* s, void* userdata) {
    auto* impl = static_cast<Impl*>(userdata);
    const pa_stream_state_t state = pa_stream_get_state(s);
    if (state == PA_STREAM_FAILED || (state == PA_STREAM_TERMINATED && !impl->quit))
      impl->streamFailed(pa_strerror(pa_context_errno(pa_stream_get_context(s))));
    else if (state == PA_STREAM_READY && impl->failed)
      impl->streamBack();
    impl->conn->signal();
  }

  // Loop thread, lock held: a new context after a loss gets a new stream.
  void onConnectionState(pa_context_state_t state) {
    if (state != PA_CONTEXT_READY || !failed || quit) return;
    dropStream();
    std::string error;
    if (!makeStream(&error)) dropStream();  // the next READY tries again
  }

  // Loop thread, lock held: the new stream is ready; the movie plays again
  // from where it stopped when asked.
  void streamBack() {
    failed = false;
    restartAt(stoppedMs);
    std::weak_ptr<Impl> self = weak_from_this();
    poster([self] {
      if (auto impl = self.lock())
        if (impl->events.playable) impl->events.playable();
    });
  }

  static void onWritable(pa_stream*, size_t, void* userdata) {
    static_cast<Impl*>(userdata)->conn->signal();
  }

  static void onDrained(pa_stream*, int success, void* userdata) {
    auto* impl = static_cast<Impl*>(userdata);
    if (!success || impl->drainGeneration != impl->generation || !impl->playing || !impl->draining)
      return;
    impl->draining = false;
    impl->playing = false;
    impl->ended = true;
    impl->cork(true);
    const uint64_t generation = impl->generation;
    std::weak_ptr<Impl> self = impl->weak_from_this();
    impl->poster([self, generation] {
      auto me = self.lock();
      if (!me) return;
      {
        Locked hold(*me->conn);
        if (me->generation != generation || !me->ended) return;
      }
      if (me->events.didEnd) me->events.didEnd();
    });
  }

  // Lock held.
  void dropStream() { PulseConnection::releaseStream(stream); }

  // Closes the stream and stops listening (takes the lock); the connection
  // is let go with the Impl.
  void closeStream() {
    Locked hold(*conn);
    if (stateListener) conn->removeStateListener(stateListener);
    stateListener = 0;
    dropStream();
  }

  // Lock held. Makes the stream and starts connecting it (corked), without
  // waiting; its state callback tells the outcome.
  bool makeStream(std::string* error) {
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<uint32_t>(rate),
                        static_cast<uint8_t>(channels)};
    pa_channel_map map;
    pa_channel_map_init_auto(&map, static_cast<unsigned>(channels), PA_CHANNEL_MAP_DEFAULT);
    stream = pa_stream_new(conn->context(), "Editor playback", &spec, &map);
    if (!stream) {
      if (error) *error = "The playback stream cannot be made.";
      return false;
    }
    pa_stream_set_state_callback(stream, &Impl::onStreamState, this);
    pa_stream_set_write_callback(stream, &Impl::onWritable, this);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(kBufferMs * 1000, &spec));
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(-1);
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE |
                                       PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED);
    if (pa_stream_connect_playback(stream, nullptr, &attr, flags, nullptr, nullptr) < 0) {
      if (error) *error = pa_strerror(pa_context_errno(conn->context()));
      return false;
    }
    return true;
  }

  bool openStream(std::string* error) {
    Locked hold(*conn);
    stateListener =
        conn->addStateListener([this](pa_context_state_t state) { onConnectionState(state); });
    if (!makeStream(error)) return false;
    pa_stream_state_t state;
    // Bounded: a stopped server never answers.
    bool answered = true;
    while ((state = pa_stream_get_state(stream)) == PA_STREAM_CREATING && answered)
      answered = conn->wait();
    if (state != PA_STREAM_READY) {
      if (error)
        *error = answered ? pa_strerror(pa_context_errno(conn->context()))
                          : "the audio server does not answer";
      return false;
    }
    return true;
  }

  // The feeder thread: decodes ahead and writes what the stream has room for.
  void feed() {
    const size_t ahead =
        static_cast<size_t>(framesOf(kBufferMs * kDecodeAhead)) * static_cast<size_t>(channels);
    conn->lock();
    while (!quit) {
      if (failed) {
        conn->wait();
        continue;
      }
      if (seekPending) {
        const int64_t ms = seekMs;
        const uint64_t generationNow = generation;
        seekPending = false;
        conn->unlock();
        decoder->seek(ms);
        decodedFrom = decoder->positionFrames();
        pending.clear();
        pendingAt = 0;
        decoderAtEnd = false;
        conn->lock();
        (void)generationNow;
        continue;
      }
      const size_t left = pending.size() - pendingAt;
      if (left < ahead && !decoderAtEnd) {
        // Decode with the lock released; a new time meanwhile voids the piece.
        const uint64_t generationNow = generation;
        conn->unlock();
        if (pendingAt > 0) {
          pending.erase(pending.begin(), pending.begin() + static_cast<long>(pendingAt));
          pendingAt = 0;
        }
        const bool more = decoder->read(pending);
        const int64_t endFrames = decoder->positionFrames();
        conn->lock();
        if (!more) decoderAtEnd = true;
        if (generation != generationNow || seekPending) {
          pending.clear();
          pendingAt = 0;
        } else if (!more) {
          decodedToEnd(endFrames);
        }
        continue;
      }
      if (!playing) {
        conn->wait();
        continue;
      }
      if (left == 0) {
        // Everything is written: the end comes when the server has played it.
        if (!draining) {
          draining = true;
          drainGeneration = generation;
          if (pa_operation* op = pa_stream_drain(stream, &Impl::onDrained, this))
            pa_operation_unref(op);
        }
        conn->wait();
        continue;
      }
      const size_t room = pa_stream_writable_size(stream);
      if (room == static_cast<size_t>(-1) || room < frameBytes) {
        conn->wait();
        continue;
      }
      const size_t frames = std::min(room / frameBytes, left / static_cast<size_t>(channels));
      if (pa_stream_write(stream, pending.data() + pendingAt, frames * frameBytes, nullptr, 0,
                          PA_SEEK_RELATIVE) < 0) {
        streamFailed(pa_strerror(pa_context_errno(pa_stream_get_context(stream))));
        continue;
      }
      pendingAt += frames * static_cast<size_t>(channels);
      writeFrames += static_cast<int64_t>(frames);
    }
    conn->unlock();
  }
};

std::unique_ptr<Movie> Movie::movieWithFile(const std::string& path, Poster poster, Events events,
                                            std::string* error) {
  auto impl = std::make_shared<Impl>();
  impl->poster = std::move(poster);
  impl->events = std::move(events);
  // Two channels at most: the player is for listening, not for checking a layout.
  impl->decoder = AudioDecoder::open(path, {}, error);
  if (!impl->decoder) return nullptr;
  if (impl->decoder->channels() > 2) {
    impl->decoder = AudioDecoder::open(path, {0, 2}, error);
    if (!impl->decoder) return nullptr;
  }
  impl->rate = impl->decoder->sampleRate();
  impl->channels = impl->decoder->channels();
  impl->frameBytes = sizeof(float) * static_cast<size_t>(impl->channels);
  impl->durationMs = impl->decoder->durationMs();  // no other thread yet
  impl->conn = SharedPulseConnection::acquire(error);
  if (!impl->conn) return nullptr;
  if (!impl->openStream(error)) {
    impl->closeStream();
    return nullptr;
  }
  impl->feeder = std::thread([raw = impl.get()] { raw->feed(); });
  return std::unique_ptr<Movie>(new Movie(std::move(impl)));
}

Movie::Movie(std::shared_ptr<Impl> impl) : m(std::move(impl)) {}

Movie::~Movie() {
  {
    Locked hold(*m->conn);
    m->quit = true;
    m->conn->signal();
  }
  if (m->feeder.joinable()) m->feeder.join();
  m->closeStream();
}

MovieTime Movie::duration() const {
  Locked hold(*m->conn);
  return MovieTime::fromMilliseconds(m->durationMs);
}

void Movie::setDuration(MovieTime duration) {
  Locked hold(*m->conn);
  m->durationMs = std::max<int64_t>(0, duration.milliseconds());
  m->stoppedMs = std::min(m->stoppedMs, m->durationMs);
}

MovieTime Movie::currentTime() const {
  Locked hold(*m->conn);
  return MovieTime::fromMilliseconds(m->audibleMs());
}

void Movie::setCurrentTime(MovieTime time) {
  Locked hold(*m->conn);
  m->restartAt(std::clamp<int64_t>(time.milliseconds(), 0, m->durationMs));
}

float Movie::rate() const {
  Locked hold(*m->conn);
  return m->playing ? 1.0f : 0.0f;
}

void Movie::play() {
  Locked hold(*m->conn);
  if (m->playing || m->failed) return;
  if (m->ended) m->restartAt(m->durationMs);
  m->playing = true;
  m->cork(false);
  m->conn->signal();
}

void Movie::stop() {
  Locked hold(*m->conn);
  if (!m->playing) return;
  const int64_t at = m->audibleMs();
  m->playing = false;
  m->cork(true);
  m->restartAt(at);
}

}  // namespace earmark
