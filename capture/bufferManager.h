// The hub between the capture side and the encoder processes: per-path queues,
// format unification, stream containers and the writer side of the shared
// region, driven by the send thread.
//
// Locking: the queues (sendDataSet), the containers (containerManager), the
// resamplers (ResampleRecordManager), the slot table and the control records
// each have their own lock; no method holds two at once. m_workLock guards
// only the wake-up sequence and the flush/reset requests. m_outBuffer is the
// send thread's alone.
#pragma once
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "ResampleRecordManager.h"
#include "containerManager.h"
#include "encodeRecord.h"
#include "sendDataSet.h"
#include "shareMemory.h"
#include "trackCuts.h"

class bufferManager {
 public:
  static constexpr size_t kOutBufferBytes = 192000;
  // Consecutive mix outputs of a path are joined into one region record up to
  // this size: three of the mixer's largest records, so that eight such records
  // (one per slot) still fit the heap together.
  static constexpr uint32_t kJoinedRecordBytes = 3 * 19200;
  static_assert(8 * (kJoinedRecordBytes + 144 + 12) <= shareLayout::kHeapBytes,
                "joined records fit the heap");
  // While the paths hold data (a recording runs) the send thread comes round
  // every 10 ms and takes what arrived meanwhile, so arrivals cost no wake-ups;
  // a take it waits for ends the wait sooner. When nothing can move until a
  // record arrives it sleeps until one does (or, while data is held, a second
  // passes).
  static constexpr int64_t kIdleWaitMicros = 10000;
  static constexpr int64_t kDeepIdleWaitMicros = 1000000;

  // Formats the region at `regionBase` as its capture side (null: every region operation fails).
  explicit bufferManager(unsigned char* regionBase);
  ~bufferManager();  // stops the send thread
  bufferManager(const bufferManager&) = delete;
  bufferManager& operator=(const bufferManager&) = delete;

  // Queues.
  bool addItem(uint64_t pathID) { return m_bufferSet.addItem(pathID); }
  bool rmItem(uint64_t pathID) { return m_bufferSet.rmItem(pathID); }
  // Take the record (`record` is then null) when its path has room; false
  // leaves it with the caller, a refused temporary is deleted with it.
  bool addSendData(std::unique_ptr<sendData>& record);
  bool addFirstData(std::unique_ptr<sendData>& record);
  bool addSendData(std::unique_ptr<sendData>&& record) { return addSendData(record); }
  bool addFirstData(std::unique_ptr<sendData>&& record) { return addFirstData(record); }
  void removeDequeData(uint64_t pathID, uint64_t procID);
  bool rmdqFirstData(uint64_t pathID) { return m_bufferSet.rmdqFirstData(pathID); }
  std::vector<uint64_t> pathIDs() { return m_bufferSet.pathIDs(); }
  uint64_t currentDataCount(uint64_t pathID) { return m_bufferSet.currentDataCount(pathID); }
  bool addItemAudioParam(uint64_t pathID, const AudioStreamBasicDescription& asbd) {
    return m_bufferSet.addItemAudioParam(pathID, asbd);
  }
  AudioStreamBasicDescription pathID2ASBD(uint64_t pathID) {
    return m_bufferSet.pathID2ASBD(pathID);
  }
  bool getSendData(uint64_t pathID, sendDataDeque& out) {
    return m_bufferSet.getSendData(pathID, out);
  }
  bool setSendData(uint64_t pathID, sendDataDeque& records) {
    return m_bufferSet.setSendData(pathID, records);
  }
  // Bytes the path holds in its queue, the send thread's hands and its container
  // together (what its budget counts); 0 once all of it reached the region.
  uint64_t pendingBytes(uint64_t pathID);
  // Bytes each path may hold before its chunks are refused (sendDataSet::kMaxBound).
  void setPathBudget(uint64_t bytes) { m_bufferSet.setMaxBound(bytes); }

  // Cuts: the next-file record goes out between the audio captured before and
  // after `atMicros` (the capture's time stamps), dropped when the path is reset.
  void cutPathAt(uint64_t pathID, uint64_t atMicros, std::unique_ptr<sendData> record) {
    m_cuts.addCut(pathID, atMicros, std::move(record));
    notifyWork(false);
  }

  // Slot table.
  bool addData(const sendData* record) { return m_shareMemory->addData(record); }
  std::unique_ptr<sendData> takeData(uint64_t pathID) { return m_shareMemory->takeData(pathID); }
  void arrangeElements() { m_shareMemory->arrangeElements(); }
  // The encoder that read the path is gone (its close or failure message):
  // the path's unread records are reclaimed, and none is published for it
  // until its next parameter record. Until then a slow or stopped encoder's
  // records wait for it.
  void readerGone(uint64_t pathID) { m_shareMemory->readerGone(pathID); }

  // Control records.
  bool retainRecordEx(uint64_t pathID) { return m_encodeRecord->retainRecordEx(pathID); }
  bool releaseRecordEx(uint64_t pathID) { return m_encodeRecord->releaseRecordEx(pathID); }
  bool setIntervalEx(uint64_t pathID, double s) { return m_encodeRecord->setIntervalEx(pathID, s); }
  double getIntervalEx(uint64_t pathID) { return m_encodeRecord->getIntervalEx(pathID); }
  void setStopEncode(uint64_t pathID, bool stop) { m_encodeRecord->setStopEncode(pathID, stop); }
  bool getStopEncode(uint64_t pathID) { return m_encodeRecord->getStopEncode(pathID); }

  // Resamplers.
  bool rmRecord(uint64_t pathID, uint64_t procID) {
    return m_resampleManager.rmRecord(static_cast<uint32_t>(pathID), procID);
  }

  // Containers.
  bool addStreamContainerData(const sendData* record) { return m_containerManager.addData(record); }
  bool addStreamContainerDataDeque(sendDataDeque& q) { return m_containerManager.addDataDeque(q); }
  bool getOutputDeque(sendDataDeque& out) { return m_containerManager.getOutputDeque(out); }
  std::unique_ptr<sendData> outputSendData(uint64_t pathID) {
    return m_containerManager.outputSendData(static_cast<uint32_t>(pathID));
  }
  bool rmStreamContainer(uint64_t pathID) {
    return m_containerManager.rmStreamContainer(static_cast<uint32_t>(pathID));
  }
  bool rmStreamContainerData(uint64_t pathID) {
    return m_containerManager.rmStreamContainerData(static_cast<uint32_t>(pathID));
  }
  void addDeadProcID(uint64_t pathID, uint64_t procID) {
    m_containerManager.addDeadProcID(static_cast<uint32_t>(pathID), procID);
  }

  // Formats: converts in place every audio record of the queue that is not in
  // the path's target format; false when a conversion failed (the queue keeps
  // what was converted so far).
  bool uniformFormat(uint64_t pathID, sendDataDeque& queue);
  // One record converted to the target's rate, channels and sample type; null on failure.
  std::unique_ptr<sendData> convert(const AudioStreamBasicDescription& target,
                                    const AudioStreamBasicDescription& source,
                                    const sendData* record);

  // End of a recording. flushPath: once the path's queue is empty, its
  // container mixes or passes everything it holds (below the threshold too),
  // and the records go out as usual. resetPath: drops the path's queue,
  // container, resamplers and target format; returns when done.
  void flushPath(uint64_t pathID);
  void resetPath(uint64_t pathID);
  // A stream of the path ended: the send thread marks its container stream
  // dead and drops its resampler (it is the one using both).
  void streamEnded(uint64_t pathID, uint64_t procID);

  // Send thread.
  bool startSendThread();
  void stopSendThread();  // cancels and joins
  bool isThreadFinished() const { return !m_running.load(std::memory_order_acquire); }
  pthread_t sendThreadID() const { return m_sendThreadID; }

  // One round of the send loop (the thread runs these; tests may call them directly).
  bool sendDataToStreamContainer();
  bool sendStreamDataToShareMemory();

  shareMemory& slotTable() { return *m_shareMemory; }
  encodeRecord& controlRecords() { return *m_encodeRecord; }
  ResampleRecordManager& resampleManager() { return m_resampleManager; }
  containerManager& containers() { return m_containerManager; }
  sendDataSet& queues() { return m_bufferSet; }

 private:
  void sendLoop();
  bool cancelled() const { return m_cancel.load(std::memory_order_acquire); }
  void notifyWork(bool urgent);
  void handleRequests();
  bool requestsPending();
  void doReset(uint64_t pathID);
  void updateHeldCounts();
  void waitForWork(uint64_t seenWork, bool holding);
  void markStopped();
  bool joinFollowingOutput(sendData& record);
  // Sends the path's cut that falls before or inside the audio record, the
  // part after it going back to the container; false when the region refused
  // the cut (the record is then back in the container too).
  bool sendCutBefore(std::unique_ptr<sendData>& record);

  sendDataSet m_bufferSet;
  std::unique_ptr<shareMemory> m_shareMemory;
  std::unique_ptr<encodeRecord> m_encodeRecord;
  std::vector<unsigned char> m_outBuffer;
  ResampleRecordManager m_resampleManager;
  containerManager m_containerManager;
  trackCuts m_cuts;

  std::thread m_sendThread;
  pthread_t m_sendThreadID{};
  std::atomic<bool> m_cancel{false};
  std::atomic<bool> m_running{false};
  std::atomic<bool> m_waitingForTake{false};
  enum SendState : int { kSendRunning, kSendPacing, kSendSleeping };
  std::atomic<int> m_sendState{kSendRunning};
  bool m_regionRefused = false;  // send thread only: a record waits for its encoder
  bool m_regionBacklog = false;  // send thread only: and more output is ready behind it
  bool m_outputPending =
      false;  // send thread only: a container had more ready than one record took

  std::mutex m_workLock;
  std::condition_variable m_workReady;
  std::condition_variable m_requestDone;
  uint64_t m_workSequence = 0;
  std::set<uint64_t> m_flushRequests;
  std::set<uint64_t> m_resetRequests;
  std::vector<std::pair<uint64_t, uint64_t>> m_streamEnds;
};
