// Linux futex backend of regionFutex.h.
#include "regionFutex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

namespace {
// Shared futexes (no FUTEX_PRIVATE_FLAG): the word is mapped by other processes.
long futexCall(void* word, int op, uint32_t value, const timespec* timeout, uint32_t bits) {
  // Both bitset operations ignore the second futex address, hence the null before bits.
  return syscall(SYS_futex, static_cast<uint32_t*>(word), op, value, timeout, nullptr, bits);
}

uint32_t* u32(void* p) { return static_cast<uint32_t*>(p); }

}  // namespace

bool regionFutexWait(void* word, void* waiters, uint32_t seen, int64_t timeoutMicros,
                     uint32_t bits) {
  // A word that has already moved on counts as woken, even with a zero time-out.
  if (__atomic_load_n(u32(word), __ATOMIC_SEQ_CST) != seen) return true;
  if (timeoutMicros <= 0 || bits == 0) return false;
  // FUTEX_WAIT_BITSET takes an absolute CLOCK_MONOTONIC deadline.
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  // With tv_nsec 900000000 and a time-out of 2300000, nanos is 1200000000: tv_sec grows by 2 + 1
  // and tv_nsec becomes 200000000.
  const int64_t nanos = int64_t(deadline.tv_nsec) + (timeoutMicros % 1000000) * 1000;
  deadline.tv_sec += static_cast<time_t>(timeoutMicros / 1000000 + nanos / 1000000000);
  deadline.tv_nsec = static_cast<long>(nanos % 1000000000);
  // Counted before the second look at the word: a signaller bumps first and reads the count
  // afterwards, so one of the two sees the other.
  __atomic_add_fetch(u32(waiters), 1u, __ATOMIC_SEQ_CST);
  long rc = 0;
  if (__atomic_load_n(u32(word), __ATOMIC_SEQ_CST) == seen)
    rc = futexCall(word, FUTEX_WAIT_BITSET, seen, &deadline, bits);
  // Saved before later calls can change it. EINTR and EAGAIN also give true, so callers must check
  // for work again.
  const int err = errno;
  __atomic_sub_fetch(u32(waiters), 1u, __ATOMIC_SEQ_CST);
  return !(rc == -1 && err == ETIMEDOUT);
}

void regionFutexWake(void* word, void* waiters, uint32_t bits) {
  if (__atomic_load_n(u32(waiters), __ATOMIC_SEQ_CST) != 0)
    futexCall(word, FUTEX_WAKE_BITSET, INT_MAX, nullptr, bits);
}

void regionFutexSignal(void* word, void* waiters, uint32_t bits) {
  __atomic_add_fetch(u32(word), 1u, __ATOMIC_SEQ_CST);
  regionFutexWake(word, waiters, bits);
}
