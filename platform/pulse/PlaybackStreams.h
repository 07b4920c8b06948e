// The playback streams (sink inputs) on the server now, with who plays them,
// kept up to date from the server's events. No Qt.
//
// The list is filled and changed only on the loop thread, by callbacks of
// requests issued without waiting (list, one input, one client), so nothing
// here blocks or touches a file there. Native PipeWire clients put their
// process on the client object, not the stream: each key missing on a stream
// is taken from its client.
//
// Locking (PulseConnection.h): the constructor, the destructor and streams()
// take the loop lock themselves; call them without it, never on the loop
// thread. The change handler runs on the loop thread with the lock held: it
// may only post work elsewhere, never call back into this object.
#pragma once

#include "PulseConnection.h"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace earmark {

struct PlaybackStream {
  uint32_t index = 0;     // the sink input
  std::string appName;    // application.name
  std::string binary;     // application.process.binary
  std::string iconName;   // application.icon_name
  std::string appID;      // application.id
  pid_t pid = 0;          // application.process.id; 0 when not told
  bool corked = false;    // paused by its application
  bool ofModule = false;  // made by a server module (a loopback), not an application
};

class PlaybackStreams {
 public:
  // Lists the streams on the connection and follows them; the connection may
  // still be connecting or come back after a loss (the list is made again on
  // READY and is empty while the server is away).
  explicit PlaybackStreams(std::shared_ptr<PulseConnection> pulse);
  ~PlaybackStreams();
  PlaybackStreams(const PlaybackStreams&) = delete;
  PlaybackStreams& operator=(const PlaybackStreams&) = delete;

  // The streams as last heard, in index order.
  std::vector<PlaybackStream> streams();
  // Called (loop thread, lock held) after each change of the list.
  void setChangeHandler(std::function<void()> handler);

 private:
  struct Properties {
    std::map<std::string, std::string> values;
    uint32_t client = PA_INVALID_INDEX;
    bool corked = false;
    bool ofModule = false;
  };

  void relist();
  void requestInput(uint32_t index);
  void requestClient(uint32_t index);
  void onEvent(pa_subscription_event_type_t type, uint32_t index);
  void onState(pa_context_state_t state);
  // Keeps a request until it is done (those done are let go here).
  void track(pa_operation* op);
  void changed();
  static void onInputInfo(pa_context* c, const pa_sink_input_info* info, int eol, void* self);
  static void onClientInfo(pa_context* c, const pa_client_info* info, int eol, void* self);

  std::shared_ptr<PulseConnection> pulse_;
  int eventListener_ = 0;
  int stateListener_ = 0;
  // Guarded by the loop lock.
  std::map<uint32_t, Properties> inputs_;
  std::map<uint32_t, std::map<std::string, std::string>> clients_;
  std::vector<pa_operation*> pending_;  // cancelled when this goes: no callback outlives it
  std::function<void()> handler_;
};

}  // namespace earmark
