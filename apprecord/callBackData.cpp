/*
 * Passes events from producers to a consumer in whole batches, and lets others wait for a point in
 * the stream. A waiter notes the pushed total when it asks and is due once the handled total
 * reaches it, so the consumer must report each batch through markDone after handling it.
 */
#include "callBackData.h"

#include <chrono>

void callBackQueue::push(callBackData event) {
  bool wake;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    wake = m_events.empty();
    m_events.push_back(std::move(event));
    ++m_pushed;
  }
  // The consumer takes everything at once, so only the first of a burst wakes it.
  if (wake) m_ready.notify_one();
}

bool callBackQueue::waitTake(std::deque<callBackData>& out) {
  std::unique_lock<std::mutex> lock(m_lock);
  m_ready.wait(lock, [&] { return m_stopped || !m_events.empty(); });
  if (m_stopped) return false;
  // `out` should come in empty, since whatever it holds is swapped into the queue.
  out.swap(m_events);
  return true;
}

void callBackQueue::markDone(size_t count) {
  std::vector<std::function<void()>> due;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_handled += count;
    for (auto it = m_drainWaiters.begin(); it != m_drainWaiters.end();) {
      // With 5 pushed and 3 handled, a new waiter's target is 5: markDone(2) makes it due,
      // whatever was pushed since.
      if (it->first > m_handled) {
        ++it;
        continue;
      }
      due.push_back(std::move(it->second));
      it = m_drainWaiters.erase(it);
    }
  }
  m_done.notify_all();
  // Run without the lock, so a call may use the queue again without deadlocking.
  for (auto& then : due) then();
}

void callBackQueue::whenDrained(std::function<void()> then) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_stopped) return;
    if (m_handled < m_pushed) {
      m_drainWaiters.emplace_back(m_pushed, std::move(then));
      return;
    }
  }
  then();
}

bool callBackQueue::drained(int timeoutMillis) {
  std::unique_lock<std::mutex> lock(m_lock);
  const uint64_t target = m_pushed;
  return m_done.wait_for(lock, std::chrono::milliseconds(timeoutMillis),
                         [&] { return m_handled >= target || m_stopped; });
}

void callBackQueue::stop() {
  std::vector<std::pair<uint64_t, std::function<void()>>> dropped;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_stopped = true;
    dropped.swap(m_drainWaiters);
  }
  m_ready.notify_all();
  m_done.notify_all();
}

void callBackQueue::clear() {
  std::deque<callBackData> left;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    left.swap(m_events);
  }
  // The events and their chunks are freed here, outside the lock.
}
