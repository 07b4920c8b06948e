// The app process's one connection to the audio server, shared by the device
// list (AudioDevices), device input (AudioInput) and the editor's player.
// The capture engine keeps a PulseConnection of its own and does not use this.
//
// Reference counted: acquire() hands out the process's connection, making it
// on first use; it stays while anyone holds it and disconnects when the last
// holder lets go.
//
// Server loss: the connection reconnects by itself (PulseConnection's
// setReconnect), so there is never a second one. A holder listens for state
// changes (PulseConnection::addStateListener): its streams end with the lost
// context, and on READY it makes new ones on the new context. acquire() never
// returns a connection that is not ready: while the server is away it tries
// once at once (the server may just be back) and otherwise fails without
// waiting out the back-off.
//
// Rules, besides those of PulseConnection.h:
//  - Each holder removes the listeners it added and closes the streams it
//    made (lock held) before letting go.
//  - The last reference must not be dropped on the loop thread or with the
//    lock held (disconnecting stops the loop), so never keep one in a
//    libpulse callback.
#pragma once

#include <memory>
#include <string>

#include "PulseConnection.h"

namespace earmark {

class SharedPulseConnection {
 public:
  // The process's connection, connecting (one handshake, never spawning a
  // server) when there is none or the one there is has failed. Null, with
  // the reason in *error, when no server answers. Thread-safe.
  // A connect that start() began and that is still under way is waited for.
  static std::shared_ptr<PulseConnection> acquire(std::string* error);
  // The same without waiting on the server: the connection may still be
  // connecting; its state listeners hear when it is ready or has failed.
  // Null only when no connect can even start.
  static std::shared_ptr<PulseConnection> start(std::string* error);
};

}  // namespace earmark
