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
    existing->lock();
    const bool ready = existing->ready();
    existing->unlock();
    if (ready) return existing;
  }
  auto connection = std::make_shared<PulseConnection>();
  if (!connection->connect("Earmark", error)) return nullptr;
  shared = connection;
  return connection;
}

}  // namespace earmark
