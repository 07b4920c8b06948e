// A context on a main loop of its own that a connection's loop runs only
// every interval: a timer on the connection's loop thread iterates it without
// blocking, and what the server sends meanwhile waits in the socket. A record
// stream on it costs one wake-up per interval however small the server's
// blocks (PulseAudio sends a sink monitor's data in the sink's render blocks,
// a few milliseconds each, whatever fragment size the stream asked for).
//
// Locking (see PulseConnection.h): made, changed and released with the
// connection's main-loop lock held. Its context's callbacks, and those of
// the streams on it, run on the connection's loop thread with that lock held,
// during the iterations; they may release this object (it then goes once the
// iteration is over). It does not reconnect.
#pragma once

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace earmark {

class PulseConnection;

class PolledContext {
 public:
  // Starts connecting (iterated every kConnectMicros until READY, then every
  // intervalMicros); null when it cannot start. onState hears every state.
  static std::unique_ptr<PolledContext> open(PulseConnection& owner, const std::string& name,
                                             uint64_t intervalMicros,
                                             pa_context_notify_cb_t onState, void* userdata);
  ~PolledContext();
  PolledContext(const PolledContext&) = delete;
  PolledContext& operator=(const PolledContext&) = delete;

  pa_context* context() const { return context_; }
  // From the next iteration on.
  void setInterval(uint64_t micros) { intervalMicros_ = micros; }
  // Called after each iteration, when everything that waited has been
  // received: a reader takes a tick's data at once there (a read callback
  // sees it block by block, the first of them already old).
  void setAfterIteration(std::function<void()> call) { afterIteration_ = std::move(call); }
  // Takes what the server has sent by now (outside an iteration; the
  // after-iteration call is not made).
  void pump();
  // The one way it goes: at once, or, from inside its own iteration, once
  // that iteration is over.
  static void release(std::unique_ptr<PolledContext>& polled);

  static constexpr uint64_t kConnectMicros = 10000;

 private:
  PolledContext(PulseConnection& owner, uint64_t intervalMicros);
  static void onTimer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self);
  void arm();
  void iterate();

  PulseConnection& owner_;
  pa_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_time_event* timer_ = nullptr;
  uint64_t intervalMicros_;
  std::function<void()> afterIteration_;
  bool iterating_ = false;
  bool released_ = false;  // released during an iteration: goes after it
};

}  // namespace earmark
