// One connection to the audio server: a libpulse context on its own threaded
// main loop (PulseAudio, or PipeWire through pipewire-pulse). The server is
// never spawned (PA_CONTEXT_NOAUTOSPAWN). No Qt here.
//
// Who has one: the capture engine keeps an instance of its own; inside the app
// process every other user (device list, device input, the editor's player)
// shares one through SharedPulseConnection.h. Record streams are made on
// contexts of their own on the same loop, under the same lock
// (openStreamContext below).
//
// Locking rules:
//  - Every libpulse call on the context or its streams, and every call of this
//    class except connect() and disconnect(), is made with the main-loop lock
//    held (Lock, or lock()/unlock()).
//  - libpulse callbacks, and the listeners below, run on the loop thread with
//    the lock already held. They must not block, do file I/O or call wait();
//    they may issue further libpulse calls (without waiting for them).
//  - Outside the loop thread a caller may wait() for a callback that calls
//    signal(), or waitFor() an operation. On the loop thread waiting is
//    impossible; inLoopThread() lets a caller choose not to.
//  - connect() and disconnect() are called without the lock, never on the
//    loop thread.
//
// Server loss: when the server goes away the context moves to
// PA_CONTEXT_FAILED (or TERMINATED) and stays there; the streams made on it
// fail too. State listeners hear of it. With setReconnect(true) the layer
// then comes back by itself: a failed context cannot be reused, so a new one
// is made on the same loop after 0.5 s, then 1, 2, 4 and 5 s apart (time
// events of the loop, never a sleep), until one is ready. Listeners hear
// FAILED (or TERMINATED) once when the server goes, and READY when a new
// context is ready; context() is then the new one (never keep the pointer
// across a loss) and the event subscription is made again by the layer. A
// listener rebuilds its streams on READY (or hands that on), without waiting.
//
// Waits: every wait is bounded. wait() and waitFor() give up after
// kWaitMillis (a time event wakes them), since pa_threaded_mainloop_wait has
// no timeout and a stopped server would never answer.
#pragma once

#include <pulse/pulseaudio.h>

#include <functional>
#include <map>
#include <string>

namespace earmark {

class PulseConnection {
 public:
  // Server events of the facilities in a listener's mask: the event type
  // (facility | PA_SUBSCRIPTION_EVENT_NEW/CHANGE/REMOVE) and the object index.
  using EventListener = std::function<void(pa_subscription_event_type_t type, uint32_t index)>;
  // Every change of the context's state after connect() has succeeded.
  using StateListener = std::function<void(pa_context_state_t state)>;

  PulseConnection() = default;
  ~PulseConnection();
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  // Connects to the default server. Blocks until the context is ready or has
  // failed (one handshake); false with the reason in *error.
  bool connect(const std::string& clientName, std::string* error);
  // Starts connecting and returns at once: state listeners hear every state
  // from here on, the handshake's end being READY or a failed state. False,
  // with the reason in *error, only when the connect cannot even start.
  bool startConnect(const std::string& clientName, std::string* error);
  // Stops the loop and frees the context; the listeners are dropped.
  void disconnect();
  // After a loss, make new contexts until one is ready (see above). Lock held.
  void setReconnect(bool on) { reconnect_ = on; }
  // How many contexts were made ready since connect(): 1 until the first
  // reconnection. Lock held.
  unsigned generation() const { return generation_; }
  // The server went (or never answered a started connect) and new contexts
  // are being tried. Lock held.
  bool lost() const { return lost_; }
  // While lost, tries a new context now instead of at the next back-off step
  // (someone wants the server, and it may be back); false when not lost.
  // Outside the loop thread it waits, bounded, for that try's outcome and
  // returns whether it made the connection ready. Lock held.
  bool retryNow(int timeoutMillis = kWaitMillis);

  bool connected() const { return context_ != nullptr; }
  // The context is connected and ready (false once the server has gone).
  bool ready() const { return context_ && pa_context_get_state(context_) == PA_CONTEXT_READY; }
  pa_context* context() const { return context_; }
  const std::string& clientName() const { return clientName_; }
  pa_threaded_mainloop* loop() const { return loop_; }
  pa_mainloop_api* api() const { return pa_threaded_mainloop_get_api(loop_); }

  // Longest a wait lasts; the server answers a request in milliseconds.
  static constexpr int kWaitMillis = 5000;

  void lock() { pa_threaded_mainloop_lock(loop_); }
  void unlock() { pa_threaded_mainloop_unlock(loop_); }
  // One wait for a signal() (lock held, outside the loop thread); false when
  // it ended because timeoutMillis passed. Callers loop on their condition.
  bool wait(int timeoutMillis = kWaitMillis);
  void signal() { pa_threaded_mainloop_signal(loop_, 0); }
  bool inLoopThread() const { return loop_ && pa_threaded_mainloop_in_thread(loop_); }

  // Waits (lock held, outside the loop thread) until the operation is done,
  // then releases it. Its callback must call signal(). On the loop thread
  // the operation is released and left to run. False when it did not finish
  // within timeoutMillis (it is then cancelled) or the server went away.
  bool waitFor(pa_operation* op, int timeoutMillis = kWaitMillis);

  // Adds a listener for server events; the context's subscription becomes the
  // union of all listeners' masks (waited for outside the loop thread).
  // Returns its id. Use this, not pa_context_set_subscribe_callback: the
  // context has one subscription callback and this class owns it.
  int addEventListener(pa_subscription_mask_t mask, EventListener listener);
  void removeEventListener(int id);
  // Adds a listener for state changes (the reconnect hook). Returns its id.
  int addStateListener(StateListener listener);
  void removeStateListener(int id);
  // Listeners may add or remove listeners, themselves included.

  // A context of its own on this connection's loop, for one record stream.
  // pipewire-pulse sends a client's record data only while that client's
  // outgoing queue is empty, and checks it stream by stream: with several
  // record streams on one context and the server behind (a loaded machine),
  // the first stream's data fills the queue every round, the others' waits,
  // and the server drops what waited too long ("overrun recover"), silently.
  // A context per record stream gives each its own queue. Starts connecting
  // and returns at once; onState hears every state (loop thread, lock held),
  // READY when streams can be made on it. Null when it cannot start. It does
  // not reconnect: the connection's own context tells of a lost server. Lock
  // held.
  pa_context* openStreamContext(const std::string& name, pa_context_notify_cb_t onState,
                                void* userdata);
  // Disconnects and frees a context from openStreamContext; its streams are
  // already gone. Lock held.
  static void closeStreamContext(pa_context* context);
  // The one way a stream (record or playback) goes: every callback cleared
  // first, so nothing is heard of it afterwards, then disconnected while it is
  // connecting or connected, then unreferenced; `stream` becomes null. Safe
  // from the stream's own callbacks. Lock held; null is fine.
  static void releaseStream(pa_stream*& stream);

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
  static void onEvent(pa_context* c, pa_subscription_event_type_t type, uint32_t index, void* self);
  static void onRetry(pa_mainloop_api* api, pa_time_event* e, const struct timeval* tv, void* self);
  void updateSubscription();
  void notifyState(pa_context_state_t state);
  pa_context* newContext(const std::string& name);  // this client's properties
  bool makeContext();
  void releaseContext();
  void scheduleRetry();
  bool open(const std::string& clientName, bool waitReady, std::string* error);

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  std::string clientName_;
  bool connecting_ = false;
  bool reconnect_ = false;
  bool lost_ = false;    // the server went; a new context is being made
  int retryMillis_ = 0;  // the next retry's delay
  pa_time_event* retry_ = nullptr;
  unsigned generation_ = 0;
  unsigned failedTries_ = 0;  // tries after a loss that failed
  int nextListener_ = 1;
  std::map<int, std::pair<pa_subscription_mask_t, EventListener>> eventListeners_;
  std::map<int, StateListener> stateListeners_;
  pa_subscription_mask_t subscribed_ = PA_SUBSCRIPTION_MASK_NULL;
};

}  // namespace earmark
