/*
 * Passes records from one writing side to reading clients through eight slots in shared memory,
 * with the record bytes in a heap in the same region. A slot runs free, writing, ready, reading,
 * read and back to free; compare-and-swap on its state decides which process owns it, while m_lock
 * orders the threads sharing one object. The writer alone allocates and frees blocks, so a reader
 * marks a slot read and leaves the cleanup to a later addData, arrangeElements or readerGone.
 * Publications and takes bump separate futex words, on which the other side waits.
 */
#include "shareMemory.h"

#include <chrono>
#include <cstring>

#include "regionAtomic.h"
#include "regionFutex.h"
#include "unalignedAccess.h"

using namespace shareLayout;

shareMemory::shareMemory(unsigned char* base, bool client)
    : m_base(base), m_client(client), m_clock(&shareMemory::systemTime) {
  if (!m_base) return;
  // Only the writer formats the region: a client that did so would wipe records and heap in use.
  // The clearing stops before the encoder control records.
  if (!m_client) {
    std::memset(m_base, 0, kClearedBytes);
    m_allocator.init(m_base + kHeapOffset, kHeapBytes, kHeapAlignment);
  }
  for (int i = 0; i < kSlotCount; ++i) m_slots[i] = m_base + kSlotBytes * static_cast<size_t>(i);
}

double shareMemory::systemTime() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

void shareMemory::setClock(clockFunction clock) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_clock = clock ? std::move(clock) : clockFunction(&shareMemory::systemTime);
}

int32_t shareMemory::slotState(int i) const { return regionLoad(slot(i) + kSlotState); }
uint64_t shareMemory::slotPath(int i) const { return loadUnaligned<uint64_t>(slot(i) + kSlotPath); }
double shareMemory::slotTime(int i) const { return loadUnaligned<double>(slot(i) + kSlotTime); }
int64_t shareMemory::slotOffset(int i) const {
  return loadUnaligned<int64_t>(slot(i) + kSlotOffset);
}

// Leaves the state alone; zeroed time and offset mean "stale at once" and "no block" to the code
// that scans slots.
void shareMemory::clearSlotFields(int i) {
  std::memset(slot(i) + kSlotPath, 0, kSlotBytes - kSlotPath);
}

// Claims the slot by moving it from the observed state to writing, then frees its block and its
// fields. False means the state changed in between and nothing was touched.
bool shareMemory::reclaim(int i, int32_t observed) {
  unsigned char* s = slot(i);
  if (!regionCas(s + kSlotState, observed, kSlotWriting)) return false;
  // The block is found from the offset; the 4-byte address field cannot hold a pointer.
  const auto offset = static_cast<uint32_t>(loadUnaligned<int64_t>(s + kSlotOffset));
  if (offset) m_allocator.free_m(m_base + offset);
  clearSlotFields(i);
  // Stored last, so the slot is not offered for reuse while its old fields are still being
  // cleared.
  regionStore(s + kSlotState, kSlotFree);
  return true;
}

bool shareMemory::addData(const sendData* record) {
  if (!m_base || m_client || cancelled() || !record) return false;
  std::lock_guard<std::mutex> guard(m_lock);
  const double now = m_clock();
  const uint64_t path = record->pathID();
  if (m_goneReaders.count(path)) {
    // After readerGone, a path is refused until an encoder parameter record arrives, which opens
    // it again.
    if (record->msgID() != kMsgEncodeParam) return false;
    m_goneReaders.erase(path);
  }

  int chosen = -1;
  for (int i = 0; i < kSlotCount; ++i) {
    if (cancelled()) return false;
    // Repeats for the same slot when a reclaim loses the race, since the reader may have moved it
    // to another state.
    for (;;) {
      const int32_t state = slotState(i);
      if (state == kSlotFree) {
        if (chosen < 0) chosen = i;
        break;
      }
      // Only a slot left half-written by this side goes stale; a published one waits for its
      // reader.
      const bool stale = state == kSlotWriting && now - slotTime(i) > kStaleSeconds;
      if (stale || state == kSlotRead) {
        if (!reclaim(i, state)) continue;  // the reader moved it on; look again
        if (chosen < 0) chosen = i;
        break;
      }
      // A path has at most one unread record: the caller must try again after a take. No slot has
      // been claimed yet, so there is nothing to undo.
      if ((state == kSlotReady || state == kSlotReading) && slotPath(i) == path) return false;
      break;
    }
  }
  if (chosen < 0 || cancelled()) return false;

  unsigned char* s = slot(chosen);
  if (!regionCas(s + kSlotState, kSlotFree, kSlotWriting)) return false;
  const unsigned size = record->totalCount();
  void* block = m_allocator.alloc_m(size);
  // No room: the slot stays "being written" with time 0 and goes stale at once.
  if (!block || cancelled()) {
    // A block in hand means cancellation, so both block and slot are given back.
    if (block) {
      m_allocator.free_m(block);
      regionStore(s + kSlotState, kSlotFree);
    }
    return false;
  }
  if (!record->data2memory(block, static_cast<int>(size))) {
    m_allocator.free_m(block);
    regionStore(s + kSlotState, kSlotFree);
    return false;
  }
  const auto* bytes = static_cast<unsigned char*>(block);
  storeUnaligned(s + kSlotPath, path);
  // Read again rather than reusing now, so the time is that of publication.
  storeUnaligned(s + kSlotTime, m_clock());
  storeUnaligned(s + kSlotAddress, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(bytes)));
  // An offset works in every process, while the region may be mapped at a different address in
  // each.
  storeUnaligned(s + kSlotOffset, static_cast<int64_t>(bytes - m_base));
  // Set after the fields, because a reader trusts path and offset once it sees ready. The signal
  // follows, so a woken reader finds the record.
  regionStore(s + kSlotState, kSlotReady);
  regionFutexSignal(m_base + kPublishFutex, m_base + kPublishWaiters, pathBit(path));
  return true;
}

std::unique_ptr<sendData> shareMemory::takeData(uint64_t pathID) {
  if (!m_base) return nullptr;
  std::lock_guard<std::mutex> guard(m_lock);
  for (int i = 0; i < kSlotCount; ++i) {
    unsigned char* s = slot(i);
    if (slotState(i) != kSlotReady || slotPath(i) != pathID) continue;
    if (!regionCas(s + kSlotState, kSlotReady, kSlotReading)) continue;
    const auto offset = static_cast<uint32_t>(loadUnaligned<int64_t>(s + kSlotOffset));
    std::unique_ptr<sendData> record;
    // Limits parsing to the heap: a block at offset 0x7EF00 leaves 0x7F000 - 0x7EF00 = 256 bytes
    // to read.
    if (offset >= kHeapOffset && offset < kHeapEnd)
      record = sendData::fromMemory(m_base + offset, kHeapEnd - offset);
    if (!record) {
      // Hands the slot back unread. A swap instead of a store leaves it alone if the writer has
      // reclaimed it meanwhile.
      regionCas(s + kSlotState, kSlotReading, kSlotReady);
      return nullptr;
    }
    // Failing here means the writer reclaimed the slot as stale while we copied.
    if (!regionCas(s + kSlotState, kSlotReading, kSlotRead)) return nullptr;
    regionFutexSignal(m_base + kTakeFutex, m_base + kTakeWaiters);
    return record;
  }
  return nullptr;
}

void shareMemory::arrangeElements() {
  if (!m_base || m_client) return;
  std::lock_guard<std::mutex> guard(m_lock);
  const double now = m_clock();
  for (int i = 0; i < kSlotCount; ++i) {
    const int32_t state = slotState(i);
    if (state == kSlotRead || (state == kSlotWriting && now - slotTime(i) >= kStaleSeconds))
      reclaim(i, state);
  }
}

void shareMemory::readerGone(uint64_t pathID) {
  if (!m_base || m_client) return;
  std::lock_guard<std::mutex> guard(m_lock);
  // Recorded before the sweep and under the same lock, so a later addData for this path cannot
  // refill a slot.
  m_goneReaders.insert(pathID);
  for (int i = 0; i < kSlotCount; ++i) {
    const int32_t state = slotState(i);
    if ((state == kSlotReady || state == kSlotReading || state == kSlotRead) &&
        slotPath(i) == pathID)
      reclaim(i, state);
  }
  regionFutexSignal(m_base + kTakeFutex,
                    m_base + kTakeWaiters);  // a writer waiting for a take looks again
}

bool shareMemory::isReaderGone(uint64_t pathID) {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_goneReaders.count(pathID) != 0;
}

// Read this before takeData and pass it to waitForPublish; a record published in between then ends
// the wait immediately.
uint32_t shareMemory::publishSequence() const {
  return m_base ? regionLoadU32(m_base + kPublishFutex) : 0;
}

// A pathID of 0 waits for any path. True does not promise a record for this path, so takeData must
// be tried again.
bool shareMemory::waitForPublish(uint32_t seen, int64_t timeoutMicros, uint64_t pathID) const {
  return m_base && regionFutexWait(m_base + kPublishFutex, m_base + kPublishWaiters, seen,
                                   timeoutMicros, pathID ? pathBit(pathID) : kRegionFutexAnyBits);
}

uint32_t shareMemory::takeSequence() const {
  return m_base ? regionLoadU32(m_base + kTakeFutex) : 0;
}

bool shareMemory::waitForTake(uint32_t seen, int64_t timeoutMicros) const {
  return m_base && regionFutexWait(m_base + kTakeFutex, m_base + kTakeWaiters, seen, timeoutMicros);
}

// Wakes without bumping the word, so waiters return although no take happened and must check their
// own condition.
void shareMemory::wakeTakeWaiters() const {
  if (m_base) regionFutexWake(m_base + kTakeFutex, m_base + kTakeWaiters);
}

void shareMemory::wakePublishWaiters() const {
  if (m_base) regionFutexWake(m_base + kPublishFutex, m_base + kPublishWaiters);
}
