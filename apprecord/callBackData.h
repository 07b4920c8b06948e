// One event of the capture engine's callbacks, and the queue that carries the
// audio events from the engine threads to the audio-chunk thread.
#pragma once

#include "sendData.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

struct callBackData {
  uint32_t mPathID = 0;
  int32_t mRecordID = 0;
  uint32_t mEncodeID = 0;
  uint64_t mIoProcID = 0;
  uint32_t mIsMainRecord = 0;
  int32_t mMsgID = 0;
  std::unique_ptr<sendData> mSendData;  // audio events only

  // A copy of a status event (its chunk, if any, is not copied).
  std::shared_ptr<const callBackData> statusCopy() const {
    auto copy = std::make_shared<callBackData>();
    copy->mPathID = mPathID;
    copy->mRecordID = mRecordID;
    copy->mEncodeID = mEncodeID;
    copy->mIoProcID = mIoProcID;
    copy->mIsMainRecord = mIsMainRecord;
    copy->mMsgID = mMsgID;
    return copy;
  }
};

// The callback queue. Producers append without blocking on the consumer; the
// consumer waits on a condition variable, never polls. The events own their
// chunks: whatever is dropped (refused, left at the quit) is freed with them.
class callBackQueue {
 public:
  void push(callBackData event);
  // Waits until events are queued or stop() was called; moves them all to `out`.
  // False once stopped (what is left stays for clear()).
  bool waitTake(std::deque<callBackData>& out);
  // The consumer finished the events it took: drained() callers may go on.
  void markDone(size_t count);
  // Waits (at most timeoutMillis) until every event queued before the call was
  // handled by the consumer; false on timeout.
  bool drained(int timeoutMillis);
  // Calls `then` once every event queued before the call was handled: on the
  // consumer's thread, or here when that is so already. `then` must not
  // block. What is still waiting at stop() is dropped.
  void whenDrained(std::function<void()> then);
  void stop();
  // Drops what is left (after the consumer ended).
  void clear();

 private:
  std::mutex m_lock;
  std::condition_variable m_ready, m_done;
  std::deque<callBackData> m_events;
  uint64_t m_pushed = 0, m_handled = 0;
  std::vector<std::pair<uint64_t, std::function<void()>>> m_drainWaiters;  // (target, then)
  bool m_stopped = false;
};
