// One record stream: a libpulse stream recording a source (a device, or the
// monitor of a sink, optionally tied to one sink input), read block by block.
// The engine's per-input capture and device input both use it.
//
// Reading: read() peeks every block the server has queued, hands each one on
// and drops it. A hole (the server reports a length but no data, as after an
// overrun) is handed on as exactly that many whole frames of silence, taken
// from a zero block made at open(), so a capture keeps its wall-clock length
// and nothing is allocated while reading.
//
// Locking (see PulseConnection.h): every call is made with the main-loop lock
// of the connection whose loop runs the stream's context held. The handlers
// run on the loop thread with that lock held: they must not block, do file
// I/O or wait; they may call this class (close() too, from the state handler).
//
// Teardown: close() and the destructor go through
// PulseConnection::releaseStream, as every stream of the layer does.
#pragma once

#include <pulse/pulseaudio.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace earmark {

class PulseRecordStream {
 public:
  // Data can be read (call read()); loop thread, lock held.
  using ReadableHandler = void (*)(void* userdata);
  // Every state change of the stream; loop thread, lock held.
  using StateHandler = void (*)(void* userdata, pa_stream_state_t state);

  struct Settings {
    const char* name = "record";
    pa_sample_spec spec{};
    const pa_channel_map* map = nullptr;  // null: the server's default for the channels
    uint32_t fragmentBytes = uint32_t(-1);
    pa_stream_flags_t flags = PA_STREAM_NOFLAGS;
    // Records only this sink input from the monitor (pa_stream_set_monitor_stream).
    uint32_t monitorOf = PA_INVALID_INDEX;
  };

  PulseRecordStream() = default;
  ~PulseRecordStream() { close(); }
  PulseRecordStream(const PulseRecordStream&) = delete;
  PulseRecordStream& operator=(const PulseRecordStream&) = delete;

  // Makes the stream on `context` and starts recording `source` (null: the
  // default source); it is READY later (the state handler hears it). False
  // when it cannot start, with nothing left open.
  bool open(pa_context* context, const Settings& settings, const char* source,
            ReadableHandler onReadable, StateHandler onState, void* userdata);
  void close();

  bool isOpen() const { return stream_ != nullptr; }
  pa_stream* stream() const { return stream_; }
  pa_stream_state_t state() const {
    return stream_ ? pa_stream_get_state(stream_) : PA_STREAM_UNCONNECTED;
  }
  size_t frameBytes() const { return frameBytes_; }
  // Bytes queued for reading now; 0 when none or unknown.
  size_t readableBytes() const;

  // Hands every queued block to emit(const void* bytes, size_t count), holes
  // as silence; returns the bytes handed on.
  template <typename Emit>
  size_t read(Emit&& emit) {
    if (!stream_) return 0;
    size_t total = 0;
    for (;;) {
      const void* data = nullptr;
      size_t bytes = 0;
      if (pa_stream_peek(stream_, &data, &bytes) < 0 || bytes == 0) break;
      total += handOn(data, bytes, frameBytes_, silence_.data(), silence_.size(), emit);
      pa_stream_drop(stream_);
    }
    return total;
  }

  // One peeked block to emit: data as it is; a hole (`data` null) as its
  // whole frames of zeros, in pieces of at most `silenceBytes` from
  // `silence`. Returns the bytes handed on.
  template <typename Emit>
  static size_t handOn(const void* data, size_t bytes, size_t frameBytes, const uint8_t* silence,
                       size_t silenceBytes, Emit&& emit) {
    if (data) {
      emit(data, bytes);
      return bytes;
    }
    if (frameBytes == 0 || !silence) return 0;
    const size_t pieceBytes = silenceBytes / frameBytes * frameBytes;
    if (pieceBytes == 0) return 0;
    const size_t holeBytes = bytes / frameBytes * frameBytes;
    for (size_t left = holeBytes; left > 0;) {
      const size_t piece = left < pieceBytes ? left : pieceBytes;
      emit(static_cast<const void*>(silence), piece);
      left -= piece;
    }
    return holeBytes;
  }

 private:
  static void onRead(pa_stream*, size_t, void* self);
  static void onState(pa_stream*, void* self);

  pa_stream* stream_ = nullptr;
  size_t frameBytes_ = 0;
  std::vector<uint8_t> silence_;  // one fragment of zeros, for holes
  ReadableHandler onReadable_ = nullptr;
  StateHandler onState_ = nullptr;
  void* userdata_ = nullptr;
};

}  // namespace earmark
