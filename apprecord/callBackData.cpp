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
  out.swap(m_events);
  return true;
}

void callBackQueue::markDone(size_t count) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_handled += count;
  }
  m_done.notify_all();
}

bool callBackQueue::drained(int timeoutMillis) {
  std::unique_lock<std::mutex> lock(m_lock);
  const uint64_t target = m_pushed;
  return m_done.wait_for(lock, std::chrono::milliseconds(timeoutMillis),
                         [&] { return m_handled >= target || m_stopped; });
}

void callBackQueue::stop() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_stopped = true;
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
