// Linux futex backend of regionFutex.h.
#include "regionFutex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>


namespace {
long futexCall(void* word, int op, uint32_t value, const timespec* timeout) {
  return syscall(SYS_futex, static_cast<uint32_t*>(word), op, value, timeout, nullptr, 0);
}

uint32_t* u32(void* p) { return static_cast<uint32_t*>(p); }

}  // namespace

bool regionFutexWait(void* word, void* waiters, uint32_t seen, int64_t timeoutMicros) {
  // A word that has already moved on is checked before the time-out, so a call with timeout 0
  // still returns true here.
  if (__atomic_load_n(u32(word), __ATOMIC_SEQ_CST) != seen) return true;
  if (timeoutMicros <= 0) return false;
  timespec timeout;
  timeout.tv_sec = static_cast<time_t>(timeoutMicros / 1000000);
  // 1500000 microseconds give tv_sec 1 and tv_nsec 500000000; the remainder keeps tv_nsec below
  // one second, as the kernel requires.
  timeout.tv_nsec = static_cast<long>((timeoutMicros % 1000000) * 1000);
  // The count rises before the word is read again, while a signaller bumps the word before reading
  // the count, so at least one side notices the other.
  __atomic_add_fetch(u32(waiters), 1u, __ATOMIC_SEQ_CST);
  long rc = 0;
  // Shared (not FUTEX_PRIVATE_FLAG): the word is mapped by other processes.
  if (__atomic_load_n(u32(word), __ATOMIC_SEQ_CST) == seen) rc = futexCall(word, FUTEX_WAIT, seen, &timeout);
  const int err = errno;
  __atomic_sub_fetch(u32(waiters), 1u, __ATOMIC_SEQ_CST);
  // An interrupted wait also returns true, so a true result does not prove that the word changed.
  return !(rc == -1 && err == ETIMEDOUT);
}

void regionFutexWake(void* word, void* waiters) {
  if (__atomic_load_n(u32(waiters), __ATOMIC_SEQ_CST) != 0) futexCall(word, FUTEX_WAKE, INT_MAX, nullptr);
}

void regionFutexSignal(void* word, void* waiters) {
  __atomic_add_fetch(u32(word), 1u, __ATOMIC_SEQ_CST);
  regionFutexWake(word, waiters);
}
