// Cross-process wake-ups on region words: a waiter wakes on its own signal
// long before its time-out, and a bounded wait ends without one.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <new>
#include <thread>

#include "regionFutex.h"

using Clock = std::chrono::steady_clock;

namespace {
struct Words {
  uint32_t word = 0;
  uint32_t waiters = 0;
};
Words* sharedWords() {
  void* p = mmap(nullptr, sizeof(Words), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  return new (p) Words;
}
}  // namespace

TEST(RegionFutex, WaiterInAnotherProcessWakesOnItsSignal) {
  Words* w = sharedWords();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Ten-second bound: a prompt return means the signal woke us.
    const auto t0 = Clock::now();
    const bool woke = regionFutexWait(&w->word, &w->waiters, 0, 10'000'000, 1u << 3);
    _exit(woke && Clock::now() - t0 < std::chrono::seconds(5) ? 0 : 1);
  }
  while (__atomic_load_n(&w->waiters, __ATOMIC_SEQ_CST) == 0) std::this_thread::yield();
  regionFutexSignal(&w->word, &w->waiters, 1u << 3);
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(w->word, 1u);
  EXPECT_EQ(w->waiters, 0u);
  munmap(w, sizeof(Words));
}

TEST(RegionFutex, WaitEndsAtItsBoundOrAtOnceWhenTheWordMoved) {
  Words w;
  EXPECT_FALSE(regionFutexWait(&w.word, &w.waiters, 0, 2000));
  EXPECT_EQ(w.waiters, 0u);
  regionFutexSignal(&w.word, &w.waiters);  // nobody waits: no wake needed
  EXPECT_TRUE(regionFutexWait(&w.word, &w.waiters, 0, 10'000'000));
}
