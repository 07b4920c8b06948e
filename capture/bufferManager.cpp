#include "bufferManager.h"

#include <optional>

#include <chrono>
#include <cstring>

bufferManager::bufferManager(unsigned char* regionBase)
    : m_shareMemory(new shareMemory(regionBase, false)),
      m_encodeRecord(new encodeRecord(regionBase, false)),
      m_outBuffer(kOutBufferBytes) {
  m_shareMemory->setCancelFlag(&m_cancel);
}

bufferManager::~bufferManager() { stopSendThread(); }

// Wakes the send thread when it sleeps without a cadence (or `urgent`); while
// it paces, it comes round by itself within kIdleWaitMicros.
void bufferManager::notifyWork(bool urgent) {
  if (!urgent && m_sendState.load(std::memory_order_seq_cst) != kSendSleeping) return;
  {
    std::lock_guard<std::mutex> guard(m_workLock);
    ++m_workSequence;
  }
  m_workReady.notify_one();
  if (m_waitingForTake.load(std::memory_order_acquire)) m_shareMemory->wakeTakeWaiters();
}

bool bufferManager::addSendData(std::unique_ptr<sendData>& record) {
  const bool urgent = record && record->isFlag();  // the record is the send thread's once queued
  if (!m_bufferSet.addSendData(record)) return false;
  notifyWork(urgent);
  return true;
}

bool bufferManager::addFirstData(std::unique_ptr<sendData>& record) {
  if (!m_bufferSet.addFirstData(record)) return false;
  notifyWork(true);
  return true;
}

void bufferManager::removeDequeData(uint64_t pathID, uint64_t /*procID*/) {
  // The parameter record an encoder launch has just put at the front stays.
  m_bufferSet.removeDequeData(pathID, true);
}

uint64_t bufferManager::pendingBytes(uint64_t pathID) { return m_bufferSet.pendingCount(pathID); }

void bufferManager::flushPath(uint64_t pathID) {
  {
    std::lock_guard<std::mutex> guard(m_workLock);
    m_flushRequests.insert(pathID);
    ++m_workSequence;
  }
  m_workReady.notify_one();
  if (m_waitingForTake.load(std::memory_order_acquire)) m_shareMemory->wakeTakeWaiters();
  if (!m_running.load(std::memory_order_acquire)) handleRequests();
}

void bufferManager::resetPath(uint64_t pathID) {
  std::unique_lock<std::mutex> lock(m_workLock);
  if (!m_running.load(std::memory_order_acquire)) {
    lock.unlock();
    doReset(pathID);
    return;
  }
  m_resetRequests.insert(pathID);
  ++m_workSequence;
  m_workReady.notify_one();
  if (m_waitingForTake.load(std::memory_order_acquire)) m_shareMemory->wakeTakeWaiters();
  m_requestDone.wait(lock, [&] {
    return !m_resetRequests.count(pathID) || !m_running.load(std::memory_order_acquire);
  });
  const bool pending = m_resetRequests.erase(pathID) != 0;
  lock.unlock();
  if (pending) doReset(pathID);  // the thread ended before it got to it
}

void bufferManager::doReset(uint64_t pathID) {
  m_cuts.forget(pathID);
  m_bufferSet.removeDequeData(pathID);
  m_containerManager.rmStreamContainerData(static_cast<uint32_t>(pathID));
  m_resampleManager.rmPath(static_cast<uint32_t>(pathID));
  m_bufferSet.rmItemAudioParam(pathID);
  m_bufferSet.setHeldCount(pathID, 0);
}

void bufferManager::streamEnded(uint64_t pathID, uint64_t procID) {
  {
    std::lock_guard<std::mutex> guard(m_workLock);
    m_streamEnds.emplace_back(pathID, procID);
    ++m_workSequence;
  }
  m_workReady.notify_one();
  if (!m_running.load(std::memory_order_acquire)) handleRequests();
}

bool bufferManager::requestsPending() {
  std::lock_guard<std::mutex> guard(m_workLock);
  return !m_flushRequests.empty() || !m_resetRequests.empty() || !m_streamEnds.empty();
}

void bufferManager::handleRequests() {
  std::set<uint64_t> resets, flushes;
  std::vector<std::pair<uint64_t, uint64_t>> ended;
  {
    std::lock_guard<std::mutex> guard(m_workLock);
    if (m_resetRequests.empty() && m_flushRequests.empty() && m_streamEnds.empty()) return;
    resets = m_resetRequests;
    flushes = m_flushRequests;
    ended.swap(m_streamEnds);
  }
  // The send thread uses the stream's resampler and container: they go here.
  for (const auto& [path, proc] : ended) {
    m_containerManager.addDeadProcID(static_cast<uint32_t>(path), proc);
    m_resampleManager.rmRecord(static_cast<uint32_t>(path), proc);
  }
  for (uint64_t path : resets) doReset(path);
  std::set<uint64_t> flushed;
  for (uint64_t path : flushes) {
    if (resets.count(path)) {
      flushed.insert(path);
      continue;
    }
    if (!m_bufferSet.isEmpty(path)) continue;  // the queue goes into the container first
    m_containerManager.flush(static_cast<uint32_t>(path));
    flushed.insert(path);
  }
  {
    std::lock_guard<std::mutex> guard(m_workLock);
    for (uint64_t path : resets) m_resetRequests.erase(path);
    for (uint64_t path : flushed) m_flushRequests.erase(path);
  }
  if (!resets.empty()) m_requestDone.notify_all();
}

void bufferManager::updateHeldCounts() {
  for (uint64_t path : m_bufferSet.pathIDs())
    m_bufferSet.setHeldCount(path, m_containerManager.heldBytes(static_cast<uint32_t>(path)));
}

bool bufferManager::startSendThread() {
  if (m_sendThread.joinable()) return false;
  m_cancel.store(false, std::memory_order_release);
  m_running.store(true, std::memory_order_release);
  m_sendThread = std::thread(&bufferManager::sendLoop, this);
  m_sendThreadID = m_sendThread.native_handle();
  return true;
}

void bufferManager::stopSendThread() {
  {
    std::lock_guard<std::mutex> guard(m_workLock);
    m_cancel.store(true, std::memory_order_release);
    ++m_workSequence;
  }
  m_workReady.notify_all();
  m_shareMemory->wakeTakeWaiters();
  if (m_sendThread.joinable()) m_sendThread.join();
  markStopped();
}

void bufferManager::sendLoop() {
  pthread_setname_np(pthread_self(), "earmark-send");
  while (!cancelled()) {
    uint64_t seenWork;
    {
      std::lock_guard<std::mutex> guard(m_workLock);
      seenWork = m_workSequence;
    }
    handleRequests();
    const bool moved = sendDataToStreamContainer();
    if (cancelled()) break;
    const uint32_t seenTake = m_shareMemory->takeSequence();
    const bool wrote = sendStreamDataToShareMemory();
    if (cancelled()) break;
    updateHeldCounts();
    // Round again at once only while more is ready; otherwise pace or sleep.
    if ((moved || wrote) && (m_outputPending || m_bufferSet.anyQueued() || requestsPending()))
      continue;

    if (m_regionRefused && m_regionBacklog) {
      // A record waits for the encoder: a take, or new work here, ends the wait.
      m_waitingForTake.store(true, std::memory_order_release);
      bool newWork;
      {
        std::lock_guard<std::mutex> guard(m_workLock);
        newWork = m_workSequence != seenWork;
      }
      if (!newWork) m_shareMemory->waitForTake(seenTake, kIdleWaitMicros);
      m_waitingForTake.store(false, std::memory_order_release);
    } else {
      waitForWork(seenWork, m_bufferSet.anyPending());
    }
  }
  markStopped();
}

// Under m_workLock, so a resetPath that has just seen the thread running is
// already waiting when the notification comes.
void bufferManager::markStopped() {
  {
    std::lock_guard<std::mutex> guard(m_workLock);
    m_running.store(false, std::memory_order_release);
  }
  m_requestDone.notify_all();
}

// While the paths hold data the thread paces itself (kIdleWaitMicros), taking
// what arrived meanwhile in one round; when nothing can move until a record
// arrives it sleeps, and the next record wakes it.
void bufferManager::waitForWork(uint64_t seenWork, bool holding) {
  auto wake = [&] { return m_workSequence != seenWork || cancelled(); };
  auto waitFor = [&](int64_t micros) {
    std::unique_lock<std::mutex> lock(m_workLock);
    return m_workReady.wait_for(lock, std::chrono::microseconds(micros), wake);
  };
  if (holding) {
    m_sendState.store(kSendPacing, std::memory_order_seq_cst);
    if (waitFor(kIdleWaitMicros) || m_regionRefused || m_bufferSet.anyQueued() ||
        requestsPending()) {
      m_sendState.store(kSendRunning, std::memory_order_seq_cst);
      return;
    }
  }
  m_sendState.store(kSendSleeping, std::memory_order_seq_cst);
  // A record queued after this check sees kSendSleeping and notifies; a
  // request (flush, reset) notifies in any state.
  // With nothing held anywhere only a record or a request can make work: the
  // thread then sleeps until one comes (at rest it does not wake at all).
  if (!m_bufferSet.anyQueued() && !requestsPending()) {
    if (holding || m_regionRefused || m_outputPending) {
      waitFor(kDeepIdleWaitMicros);
    } else {
      std::unique_lock<std::mutex> lock(m_workLock);
      m_workReady.wait(lock, wake);
    }
  }
  m_sendState.store(kSendRunning, std::memory_order_seq_cst);
}

bool bufferManager::sendDataToStreamContainer() {
  bool any = false;
  for (uint64_t path : m_bufferSet.pathIDs()) {
    sendDataDeque local;
    if (!m_bufferSet.getSendData(path, local)) continue;
    if (cancelled()) {
      m_bufferSet.setSendData(path, local);  // an unknown path's records go with `local`
      break;
    }
    for (const std::unique_ptr<sendData>& r : local) m_cuts.queued(*r);
    const bool unified = local.front()->isFlag() || uniformFormat(path, local);
    if (unified && (local.empty() || m_containerManager.addDataDeque(local))) {
      any = true;
      continue;
    }
    if (!local.empty()) m_bufferSet.setSendData(path, local);
  }
  return any;
}

namespace {
bool joinable(const sendData& a, const sendData& b) {
  const audioData* x = a.getAudioData();
  const audioData* y = b.getAudioData();
  return x && y && a.isFlag() && b.isFlag() && a.getAudioBuffer() && b.getAudioBuffer() &&
         a.pathID() == b.pathID() && std::memcmp(&x->asbd(), &y->asbd(), sizeof x->asbd()) == 0;
}
}  // namespace

// Appends the container's following outputs while they are mixed audio of the
// same format and the record stays within kJoinedRecordBytes: fewer, larger
// hand-overs, the same samples in the same order. True when the container had
// nothing more ready.
bool bufferManager::joinFollowingOutput(sendData& record) {
  audioBuffer* buffer = record.getAudioBuffer();
  if (!record.isFlag() || !buffer) return true;
  const auto path = static_cast<uint32_t>(record.pathID());
  while (buffer->dataCount() < kJoinedRecordBytes) {
    std::unique_ptr<sendData> next = m_containerManager.outputSendData(path);
    if (!next) return true;
    const audioBuffer* more = joinable(record, *next) ? next->getAudioBuffer() : nullptr;
    if (!more || buffer->dataCount() + more->dataCount() > kJoinedRecordBytes ||
        !buffer->addData(more->dataCount(), more->ptrData(), true)) {
      m_containerManager.returnData(std::move(next));
      return false;
    }
  }
  return false;
}

bool bufferManager::sendCutBefore(std::unique_ptr<sendData>& record) {
  const std::optional<uint32_t> before = m_cuts.framesBeforeCut(*record);
  if (!before) return true;
  if (*before > 0) {
    // The part after the cut goes back to be offered after it.
    audioBuffer* buffer = record->getAudioBuffer();
    const AudioStreamBasicDescription& asbd = record->getAudioData()->asbd();
    const uint32_t head = *before * asbd.mBytesPerFrame;
    std::unique_ptr<sendData> tail =
        makeSendData(asbd, buffer->dataCount() - head, buffer->ptrData() + head, record.get());
    if (tail) {
      buffer->setDataCount(head);
      m_containerManager.returnData(std::move(tail));
      m_outputPending = true;
    }
    return true;  // the head goes first; the cut comes with the tail
  }
  const sendData* cut = m_cuts.nextCut(record->pathID());
  if (cut && !cancelled() && !m_shareMemory->addData(cut)) {
    m_containerManager.returnData(std::move(record));
    return false;
  }
  m_cuts.takeCut(record->pathID());
  return true;
}

bool bufferManager::sendStreamDataToShareMemory() {
  m_regionRefused = false;
  m_regionBacklog = false;
  m_outputPending = false;
  sendDataDeque out;
  if (!m_containerManager.getOutputDeque(out)) return false;
  bool wrote = false;
  while (!out.empty()) {
    std::unique_ptr<sendData> record = std::move(out.front());
    out.pop_front();
    const bool drained = joinFollowingOutput(*record);
    m_outputPending = m_outputPending || !drained;
    if (!sendCutBefore(record)) {
      m_regionRefused = true;
      m_regionBacklog = true;
      continue;
    }
    if (!cancelled() && m_shareMemory->addData(record.get())) {
      wrote = true;
      m_cuts.sent(*record);
    } else {
      // Offered again first next time; moved back, not copied.
      m_containerManager.returnData(std::move(record));
      m_regionRefused = true;
      m_regionBacklog = m_regionBacklog || !drained;
    }
  }
  return wrote;
}
