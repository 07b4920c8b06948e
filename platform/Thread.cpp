#include "Thread.h"

#include <chrono>
#include <system_error>

namespace earmark {

Thread::~Thread() {
  cancel();
  join();
}

bool Thread::start(std::function<void(Thread&)> work) {
  if (isAlive()) return false;
  join();  // an earlier run that has returned
  m_cancelled->store(false);
  m_alive->store(true);
  try {
    auto alive = m_alive;
    m_thread = std::thread([this, alive, work = std::move(work)]() {
      work(*this);
      alive->store(false, std::memory_order_release);
    });
  } catch (const std::system_error&) {
    m_alive->store(false);
    return false;
  }
  return true;
}

void Thread::join() {
  if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

void Thread::sleepFor(long micros) const {
  // Short sleeps stay exact; long ones wake every 10 ms to look at the flag.
  using namespace std::chrono;
  const auto until = steady_clock::now() + microseconds(micros);
  while (!isCancelled()) {
    auto left = duration_cast<microseconds>(until - steady_clock::now());
    if (left.count() <= 0) return;
    std::this_thread::sleep_for(left < milliseconds(10) ? left : microseconds(milliseconds(10)));
  }
}

}  // namespace earmark
