// One event of the capture engine's callbacks, and the queue that carries the
// audio events from the engine threads to the audio-chunk thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

class sendData;

struct callBackData {
  uint32_t mPathID = 0;
  int32_t mRecordID = 0;
  uint32_t mEncodeID = 0;
  uint64_t mIoProcID = 0;
  uint32_t mIsMainRecord = 0;
  int32_t mMsgID = 0;
  sendData* mSendData = nullptr;  // audio events only; owned by whoever holds the event
};

// m_arrAudioData with m_lockAudioData. Producers append without blocking on
// the consumer; the consumer waits on a condition variable, never polls.
class callBackQueue {
 public:
  ~callBackQueue();
  void push(const callBackData& event);
  // Waits until events are queued or stop() was called; moves them all to `out`.
  // False once stopped (what is left stays for drainAll).
  bool waitTake(std::deque<callBackData>& out);
  // The consumer finished the events it took: drained() callers may go on.
  void markDone(size_t count);
  // Waits (at most timeoutMillis) until every event queued before the call was
  // handled by the consumer; false on timeout.
  bool drained(int timeoutMillis);
  void stop();
  // Deletes what is left (after the consumer ended).
  void clear();

 private:
  std::mutex m_lock;
  std::condition_variable m_ready, m_done;
  std::deque<callBackData> m_events;
  uint64_t m_pushed = 0, m_handled = 0;
  bool m_stopped = false;
};
