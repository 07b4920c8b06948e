// The records waiting per application path, with the bytes each path holds.
// A path's budget (m_maxBound) covers its queue and what the send thread has
// moved on into the path's stream container, so a slow encoder cannot grow
// memory without limit.
//
// Locking: every operation holds m_sdsLock for its whole duration.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "AudioTypes.h"
#include "sendData.h"

class sendDataSet {
 public:
  static constexpr uint64_t kMaxBound = 104857600;  // 100 MiB per path
  static constexpr size_t kBatchSize = 10;

  sendDataSet() = default;
  ~sendDataSet();
  sendDataSet(const sendDataSet&) = delete;
  sendDataSet& operator=(const sendDataSet&) = delete;

  bool addItem(uint64_t pathID);
  bool rmItem(uint64_t pathID);
  // Appends (or inserts at the front) when the path exists and its budget has
  // room, taking the record (`record` is then null); false leaves it with the
  // caller. A refused temporary is deleted with it.
  bool addSendData(std::unique_ptr<sendData>& record) { return add(record, false); }
  bool addFirstData(std::unique_ptr<sendData>& record) { return add(record, true); }
  bool addSendData(std::unique_ptr<sendData>&& record) { return add(record, false); }
  bool addFirstData(std::unique_ptr<sendData>&& record) { return add(record, true); }
  // A flagged front record alone, else up to 10 records from the front, appended to `out`.
  bool getSendData(uint64_t pathID, sendDataDeque& out);
  // Puts records back at the front in their order; false (nothing moved) for an unknown path.
  bool setSendData(uint64_t pathID, sendDataDeque& records);
  // Deletes the path's queued records; with keepParameters a flagged
  // parameter record at the front stays (an encoder that starts needs it).
  void removeDequeData(uint64_t pathID, bool keepParameters = false);
  // Deletes the front record of the path; false when there is none.
  bool rmdqFirstData(uint64_t pathID);
  std::vector<uint64_t> pathIDs();
  bool addItemAudioParam(uint64_t pathID, const AudioStreamBasicDescription& asbd);
  AudioStreamBasicDescription pathID2ASBD(uint64_t pathID);
  void rmItemAudioParam(uint64_t pathID);

  // Counted bytes in the path's queue.
  uint64_t currentDataCount(uint64_t pathID);
  // Bytes the path holds beyond its queue (taken by the send thread, in its container).
  void setHeldCount(uint64_t pathID, uint64_t bytes);
  uint64_t heldCount(uint64_t pathID);
  // Queue and held bytes, read together.
  uint64_t pendingCount(uint64_t pathID);
  bool isEmpty(uint64_t pathID);
  // Whether any path holds records or container bytes; records in a queue.
  bool anyPending();
  bool anyQueued();

  uint64_t maxBound() const { return m_maxBound; }
  // Every path's budget from now on (kMaxBound unless set).
  void setMaxBound(uint64_t bytes) {
    std::lock_guard<std::mutex> hold(m_sdsLock);
    m_maxBound = bytes;
  }

 private:
  bool admits(uint64_t pathID, unsigned size) const;
  bool add(std::unique_ptr<sendData>& record, bool atFront);

  std::map<uint64_t, sendDataDeque> m_mapSendDataSet;
  std::map<uint64_t, uint64_t> m_mapDataCount;
  std::map<uint64_t, AudioStreamBasicDescription> m_mapASBD;
  std::map<uint64_t, uint64_t> m_mapHeldCount;
  uint64_t m_maxBound = kMaxBound;
  std::mutex m_sdsLock;
};
