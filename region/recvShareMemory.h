// The encoder side's receiver: a thread that takes the records of one path
// from the shared region into a local queue (parameter records at the front,
// audio at the back), plus the encoder side's control-record operations.
//
// Locking: mRecvLock guards the queue; the region objects have their own locks.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "encodeRecord.h"
#include "sendData.h"
#include "shareMemory.h"

class recvShareMemory {
 public:
  // Longest wait for a publication before the region is looked at again. The
  // writer wakes the publication word with every record, so the bound only
  // limits how long a wake-up lost to a crash can delay the receiver; it holds
  // from the start (no short polls until a first publication).
  static constexpr int64_t kRecvWaitMicros = 100000;

  recvShareMemory(unsigned char* base, uint32_t encodePID, uint64_t pathID, uint64_t procID);
  ~recvShareMemory();  // stops the thread and deletes what was not consumed
  recvShareMemory(const recvShareMemory&) = delete;
  recvShareMemory& operator=(const recvShareMemory&) = delete;

  bool startRecvThread();
  void stopRecvThread();  // cancels and joins
  bool isRecvFinished() const { return !m_running.load(std::memory_order_acquire); }

  // The received queue; hold mRecvLock() while touching it.
  sendDataDeque& dataDeque() { return mDqDataBuffer; }
  std::mutex& mRecvLock() { return m_recvLock; }
  // Takes the front record (null when empty), waiting up to timeoutMicros for one.
  std::unique_ptr<sendData> popData(int64_t timeoutMicros);
  // For an encoder that consumes on one thread, without the receive thread:
  // the next record of the path straight from the region (parameter records
  // already queued first), waiting up to timeoutMicros on the publication word.
  // With the receive thread running it is popData.
  std::unique_ptr<sendData> receive(int64_t timeoutMicros);

  std::unique_ptr<sendData> takeData(uint64_t pathID) { return m_shareMemory.takeData(pathID); }
  bool addData(const sendData* record) { return m_shareMemory.addData(record); }
  void arrangeElements() { m_shareMemory.arrangeElements(); }
  bool retainRecordEx(uint64_t pathID) { return m_encodeRecord.retainRecordEx(pathID); }
  bool releaseRecordEx(uint64_t pathID) { return m_encodeRecord.releaseRecordEx(pathID); }
  bool setIntervalEx(uint64_t pathID, double seconds) {
    return m_encodeRecord.setIntervalEx(pathID, seconds);
  }
  double getIntervalEx(uint64_t pathID) { return m_encodeRecord.getIntervalEx(pathID); }
  void setStopEncode(uint64_t pathID, bool stop) { m_encodeRecord.setStopEncode(pathID, stop); }
  bool getStopEncode(uint64_t pathID) { return m_encodeRecord.getStopEncode(pathID); }

  shareMemory& slots() { return m_shareMemory; }
  uint64_t pathID() const { return mPathID; }
  uint64_t procID() const { return mProcID; }
  uint32_t encodePID() const { return mEncodePID; }

 private:
  void receiveLoop();
  static int64_t waitBound() { return kRecvWaitMicros; }

  shareMemory m_shareMemory;
  encodeRecord m_encodeRecord;
  sendDataDeque mDqDataBuffer;
  std::mutex m_recvLock;
  std::condition_variable m_recvReady;
  std::thread m_thread;
  std::atomic<bool> m_cancel{false};
  std::atomic<bool> m_running{false};
  uint64_t mPathID;
  uint64_t mProcID;
  uint32_t mEncodePID;
};
