#include "SharedPulseConnection.h"

#include <mutex>

namespace earmark {
namespace {

std::mutex sharedLock;
std::weak_ptr<PulseConnection> shared;  // guarded by sharedLock

}  // namespace

std::shared_ptr<PulseConnection> SharedPulseConnection::acquire(std::string* error) {
  std::lock_guard<std::mutex> hold(sharedLock);
  if (std::shared_ptr<PulseConnection> existing = shared.lock()) {
    PulseConnection::Lock lock(*existing);
    pa_context_state_t state = pa_context_get_state(existing->context());
    while (PA_CONTEXT_IS_GOOD(state) && state != PA_CONTEXT_READY) {
      // A started connect: the state callback signals each step.
      if (!existing->wait()) {
        if (error) *error = "the audio server does not answer";
        return nullptr;
      }
      state = pa_context_get_state(existing->context());
    }
    if (state == PA_CONTEXT_READY) return existing;
  }
  auto connection = std::make_shared<PulseConnection>();
  if (!connection->connect("Earmark", error)) return nullptr;
  shared = connection;
  return connection;
}

std::shared_ptr<PulseConnection> SharedPulseConnection::start(std::string* error) {
  std::lock_guard<std::mutex> hold(sharedLock);
  if (std::shared_ptr<PulseConnection> existing = shared.lock()) {
    PulseConnection::Lock lock(*existing);
    if (PA_CONTEXT_IS_GOOD(pa_context_get_state(existing->context()))) return existing;
  }
  auto connection = std::make_shared<PulseConnection>();
  if (!connection->startConnect("Earmark", error)) return nullptr;
  shared = connection;
  return connection;
}

}  // namespace earmark
