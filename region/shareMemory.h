// The slot table of the shared region: the capture side publishes records
// (addData) into heap blocks, an encoder process takes the records of its
// path (takeData). Across processes only the slot state words order the work:
// every state change is a compare-and-swap, the writer sets "ready" after all
// other fields (release), the reader reads the state before them (acquire).
//
// Locking: m_lock serialises this object's callers inside one process; no
// lock is shared between processes. The allocator is touched only by the
// capture side, under m_lock.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>

#include "sendData.h"
#include "shareLayout.h"
#include "zq_dynmem_man.h"

class shareMemory {
 public:
  using clockFunction = std::function<double()>;  // seconds since 1970

  // Capture side (client false): clears the region's first 0x80000 bytes and
  // formats the heap. Encoder side (client true): clears nothing. A null base
  // makes every operation fail.
  shareMemory(unsigned char* base, bool client);
  shareMemory(const shareMemory&) = delete;
  shareMemory& operator=(const shareMemory&) = delete;

  // Writer: publishes one record; false when it gave up (cancelled, no free
  // slot, the path still has an unread record, no room in the heap, or the
  // path's reader is gone). A parameter record starts a new reader: it
  // clears the path's gone mark.
  bool addData(const sendData* record);
  // Reader: the ready record of the path, or null. A slot whose offset or
  // counted sizes do not fit inside the heap gives no record.
  std::unique_ptr<sendData> takeData(uint64_t pathID);
  // Writer: reclaims the read slots, and its own half-written slots 3 s old or
  // older. A published record waits for its reader however long that takes
  // (a stopped encoder comes back): it is reclaimed only by readerGone.
  void arrangeElements();
  // Writer: the path's reader (its encoder process) no longer exists. Its
  // unread records are reclaimed and no more are taken for it until a
  // parameter record of the path comes. The slots have no room for a
  // reader's identity, so the capture side is told (from the encoder's close
  // or failure message).
  void readerGone(uint64_t pathID);
  bool isReaderGone(uint64_t pathID);

  // addData gives up once *flag is true (the send thread's cancel flag).
  void setCancelFlag(const std::atomic<bool>* flag) { m_cancelled = flag; }
  // Injectable clock for the staleness rule; the default is the system clock.
  void setClock(clockFunction clock);
  static double systemTime();

  // Futex words at 0x100 (publications) and 0x104 (takes). Read the sequence,
  // look for work, then wait with the sequence read. A publication wakes the
  // waiters for its path (pathID modulo 32 picks the bit); pathID 0 below
  // waits for any publication.
  uint32_t publishSequence() const;
  bool waitForPublish(uint32_t seen, int64_t timeoutMicros, uint64_t pathID = 0) const;
  static uint32_t pathBit(uint64_t pathID) { return 1u << (pathID % 32); }
  uint32_t takeSequence() const;
  bool waitForTake(uint32_t seen, int64_t timeoutMicros) const;
  // Wake waiters without a new publication or take (spurious wake-ups are harmless to them).
  void wakeTakeWaiters() const;
  void wakePublishWaiters() const;

  bool isValid() const { return m_base != nullptr; }
  bool isClient() const { return m_client; }
  unsigned char* base() const { return m_base; }
  const zq_dynmem_man& allocator() const { return m_allocator; }

  // Slot fields, for tests and diagnostics.
  int32_t slotState(int i) const;
  uint64_t slotPath(int i) const;
  double slotTime(int i) const;
  int64_t slotOffset(int i) const;

 private:
  unsigned char* slot(int i) const { return m_slots[i]; }
  bool cancelled() const { return m_cancelled && m_cancelled->load(std::memory_order_acquire); }
  // Frees the slot's block and clears it if its state is still `observed`.
  bool reclaim(int i, int32_t observed);
  void clearSlotFields(int i);

  unsigned char* m_base;
  bool m_client;
  unsigned char* m_slots[shareLayout::kSlotCount] = {};
  std::mutex m_lock;
  zq_dynmem_man m_allocator;
  std::set<uint64_t> m_goneReaders;  // under m_lock
  const std::atomic<bool>* m_cancelled = nullptr;
  clockFunction m_clock;
};
