#include "recvShareMemory.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>

recvShareMemory::recvShareMemory(unsigned char* base, uint32_t encodePID, uint64_t pathID,
                                 uint64_t procID)
    : m_shareMemory(base, true),
      m_encodeRecord(base, true),
      mPathID(pathID),
      mProcID(procID),
      mEncodePID(encodePID) {}

recvShareMemory::~recvShareMemory() { stopRecvThread(); }

bool recvShareMemory::startRecvThread() {
  if (!m_shareMemory.isValid() || m_thread.joinable()) return false;
  m_cancel.store(false);
  m_running.store(true, std::memory_order_release);
  m_thread = std::thread(&recvShareMemory::receiveLoop, this);
  return true;
}

void recvShareMemory::stopRecvThread() {
  m_cancel.store(true, std::memory_order_release);
  m_shareMemory.wakePublishWaiters();
  if (m_thread.joinable()) m_thread.join();
  m_running.store(false, std::memory_order_release);
}

void recvShareMemory::receiveLoop() {
  pthread_setname_np(pthread_self(), "earmark-recv");
  while (!m_cancel.load(std::memory_order_acquire)) {
    const uint32_t seen = m_shareMemory.publishSequence();
    std::unique_ptr<sendData> record = m_shareMemory.takeData(mPathID);
    if (!record) {
      m_shareMemory.waitForPublish(seen, waitBound(), mPathID);
      continue;
    }
    {
      std::lock_guard<std::mutex> guard(m_recvLock);
      if (record->msgID() == kMsgEncodeParam)
        mDqDataBuffer.push_front(std::move(record));
      else
        mDqDataBuffer.push_back(std::move(record));
    }
    m_recvReady.notify_all();
  }
  m_running.store(false, std::memory_order_release);
  m_recvReady.notify_all();
}

std::unique_ptr<sendData> recvShareMemory::popData(int64_t timeoutMicros) {
  std::unique_lock<std::mutex> lock(m_recvLock);
  if (mDqDataBuffer.empty() && timeoutMicros > 0)
    m_recvReady.wait_for(lock, std::chrono::microseconds(timeoutMicros), [this] {
      return !mDqDataBuffer.empty() || !m_running.load(std::memory_order_acquire);
    });
  if (mDqDataBuffer.empty()) return nullptr;
  std::unique_ptr<sendData> front = std::move(mDqDataBuffer.front());
  mDqDataBuffer.pop_front();
  return front;
}

std::unique_ptr<sendData> recvShareMemory::receive(int64_t timeoutMicros) {
  if (m_thread.joinable()) return popData(timeoutMicros);
  {
    std::lock_guard<std::mutex> guard(m_recvLock);
    if (!mDqDataBuffer.empty()) {
      std::unique_ptr<sendData> front = std::move(mDqDataBuffer.front());
      mDqDataBuffer.pop_front();
      return front;
    }
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(timeoutMicros);
  for (;;) {
    const uint32_t seen = m_shareMemory.publishSequence();
    if (std::unique_ptr<sendData> record = m_shareMemory.takeData(mPathID)) return record;
    const int64_t left = std::chrono::duration_cast<std::chrono::microseconds>(
                             deadline - std::chrono::steady_clock::now())
                             .count();
    if (left <= 0) return nullptr;
    m_shareMemory.waitForPublish(seen, std::min(left, waitBound()), mPathID);
  }
}
