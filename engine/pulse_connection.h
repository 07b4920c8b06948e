// The engine's one connection to the audio server: a libpulse context on its
// own threaded main loop (PulseAudio or PipeWire's pipewire-pulse).
//
// Locking rules: every libpulse call on the context or its streams is made
// with the main-loop lock held (Lock). libpulse callbacks run on the loop
// thread with the lock already held; they must not call wait() and must not
// block. Code outside the loop thread may wait() for a callback that calls
// signal(); on the loop thread waiting is impossible, so inLoopThread() lets a
// caller choose not to.
#pragma once

#include <pulse/pulseaudio.h>

#include <string>

namespace earmark::engine {

class PulseConnection {
 public:
  PulseConnection() = default;
  ~PulseConnection();
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  // Connects to the default server without spawning one. Blocks until the
  // context is ready or has failed; false with the reason in *error.
  bool connect(const std::string& clientName, std::string* error);
  // Stops the loop and frees the context. Call without the lock held.
  void disconnect();

  bool connected() const { return context_ != nullptr; }
  pa_context* context() const { return context_; }
  pa_threaded_mainloop* loop() const { return loop_; }

  void lock() { pa_threaded_mainloop_lock(loop_); }
  void unlock() { pa_threaded_mainloop_unlock(loop_); }
  void wait() { pa_threaded_mainloop_wait(loop_); }
  void signal() { pa_threaded_mainloop_signal(loop_, 0); }
  bool inLoopThread() const { return loop_ && pa_threaded_mainloop_in_thread(loop_); }

  // Waits (lock held, outside the loop thread) until the operation is done,
  // then releases it. Its callback must call signal(). On the loop thread
  // the operation is released and left to run.
  void waitFor(pa_operation* op);

  class Lock {
   public:
    explicit Lock(PulseConnection& c) : c_(c) { c_.lock(); }
    ~Lock() { c_.unlock(); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    PulseConnection& c_;
  };

 private:
  static void onContextState(pa_context* c, void* self);

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
};

// Monotonic clock in microseconds, the base of every chunk time stamp.
uint64_t monotonicMicros();

}  // namespace earmark::engine
