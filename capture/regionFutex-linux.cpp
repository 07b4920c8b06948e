// Linux futex backend of regionFutex.h.
#include "regionFutex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

#include "regionAtomic.h"

namespace {
long futexCall(void* word, int op, uint32_t value, const timespec* timeout) {
  return syscall(SYS_futex, static_cast<uint32_t*>(word), op, value, timeout, nullptr, 0);
}
}  // namespace

bool regionFutexWait(void* word, uint32_t seen, int64_t timeoutMicros) {
  if (regionLoadU32(word) != seen) return true;
  if (timeoutMicros <= 0) return false;
  timespec timeout;
  timeout.tv_sec = static_cast<time_t>(timeoutMicros / 1000000);
  timeout.tv_nsec = static_cast<long>((timeoutMicros % 1000000) * 1000);
  // Shared (not FUTEX_PRIVATE_FLAG): the word is mapped by other processes.
  const long rc = futexCall(word, FUTEX_WAIT, seen, &timeout);
  return !(rc == -1 && errno == ETIMEDOUT);
}

void regionFutexWake(void* word) { futexCall(word, FUTEX_WAKE, INT_MAX, nullptr); }

void regionFutexSignal(void* word) {
  regionBump(word);
  regionFutexWake(word);
}
