// A worker thread with a cancel flag. Cancelling only raises the flag: the
// worker's loop reads isCancelled() and returns. The destructor cancels and
// joins, so a worker never outlives the object whose state it uses.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace earmark {

class Thread {
 public:
  Thread() = default;
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Starts `work` on a new thread; false when one is already running or the
  // system refuses a thread.
  bool start(std::function<void(Thread&)> work);
  void cancel() { m_cancelled->store(true, std::memory_order_release); }
  bool isCancelled() const { return m_cancelled->load(std::memory_order_acquire); }
  // Liveness probe: true from start() until the work function has returned.
  bool isAlive() const { return m_alive->load(std::memory_order_acquire); }
  // Waits for the work function to return (no-op when never started).
  void join();

  // Sleeps up to `micros`, returning early when cancelled.
  void sleepFor(long micros) const;

 private:
  std::shared_ptr<std::atomic<bool>> m_cancelled = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(false);
  std::thread m_thread;
};

}  // namespace earmark
