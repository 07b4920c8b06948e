#include "SharedPulseConnection.h"

#include <mutex>

namespace earmark {
namespace {

std::mutex sharedLock;
std::weak_ptr<PulseConnection> shared;  // guarded by sharedLock

constexpr const char* kClientName = "Earmark";
// How long acquire() gives a try of a lost connection: a server that is back
// answers in milliseconds; one that does not is as good as gone.
constexpr int kRetryMillis = 3000;

// A connection that makes new contexts after a loss, shared from here on.
std::shared_ptr<PulseConnection> makeShared() {
  auto connection = std::make_shared<PulseConnection>();
  connection->setReconnect(true);  // before the loop runs: no lock needed yet
  return connection;
}

}  // namespace

std::shared_ptr<PulseConnection> SharedPulseConnection::acquire(std::string* error) {
  std::lock_guard<std::mutex> hold(sharedLock);
  if (std::shared_ptr<PulseConnection> existing = shared.lock()) {
    PulseConnection::Lock lock(*existing);
    if (existing->lost()) {
      if (existing->retryNow(kRetryMillis)) return existing;
      if (error) *error = "the audio server is not reachable";
      return nullptr;
    }
    pa_context_state_t state = pa_context_get_state(existing->context());
    while (!existing->lost() && PA_CONTEXT_IS_GOOD(state) && state != PA_CONTEXT_READY) {
      // A started connect: the state callback signals each step.
      if (!existing->wait()) {
        if (error) *error = "the audio server does not answer";
        return nullptr;
      }
      state = pa_context_get_state(existing->context());
    }
    if (state == PA_CONTEXT_READY && !existing->lost()) return existing;
    // The started connect failed; the connection keeps trying by itself.
    if (error) *error = "the audio server is not reachable";
    return nullptr;
  }
  auto connection = makeShared();
  if (!connection->connect(kClientName, error)) return nullptr;
  shared = connection;
  return connection;
}

std::shared_ptr<PulseConnection> SharedPulseConnection::start(std::string* error) {
  std::lock_guard<std::mutex> hold(sharedLock);
  if (std::shared_ptr<PulseConnection> existing = shared.lock()) {
    PulseConnection::Lock lock(*existing);
    // Lost or not, it is the process's connection: its listeners hear it come back.
    if (existing->lost() || PA_CONTEXT_IS_GOOD(pa_context_get_state(existing->context())))
      return existing;
  }
  auto connection = makeShared();
  if (!connection->startConnect(kClientName, error)) return nullptr;
  shared = connection;
  return connection;
}

}  // namespace earmark
