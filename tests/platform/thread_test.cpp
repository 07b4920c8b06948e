/*
 * Runs small bodies on a worker thread and checks its life cycle. A body is expected to poll the
 * cancel flag and return by itself; join waits for that return, after which the same object can be
 * started again. Bodies write to test locals by reference, so results are read after a join, made
 * directly or by the destructor.
 */
#include "Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace {

TEST(Thread, CancelEndsTheLoopAndLivenessFollows) {
  earmark::Thread worker;
  std::atomic<int> turns{0};
  ASSERT_TRUE(worker.start([&](earmark::Thread& self) {
    while (!self.isCancelled()) {
      ++turns;
      self.sleepFor(100);
    }
  }));
  EXPECT_TRUE(worker.isAlive());
  EXPECT_FALSE(worker.start([](earmark::Thread&) {})) << "one run at a time";
  while (turns.load() < 3) std::this_thread::yield();
  worker.cancel();
  worker.join();
  EXPECT_FALSE(worker.isAlive());
  EXPECT_TRUE(worker.isCancelled());
}

TEST(Thread, RestartsAfterTheRunReturned) {
  earmark::Thread worker;
  std::atomic<int> runs{0};
  ASSERT_TRUE(worker.start([&](earmark::Thread&) { ++runs; }));
  worker.join();
  ASSERT_TRUE(worker.start([&](earmark::Thread& self) {
    EXPECT_FALSE(self.isCancelled());
    ++runs;
  }));
  worker.join();
  EXPECT_EQ(runs.load(), 2);
}

TEST(Thread, LongSleepWakesOnCancel) {
  earmark::Thread worker;
  ASSERT_TRUE(worker.start([](earmark::Thread& self) { self.sleepFor(60 * 1000 * 1000); }));
  const auto begin = std::chrono::steady_clock::now();
  worker.cancel();
  worker.join();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
}

TEST(Thread, DestructorCancelsAndJoins) {
  // Declared outside the inner scope: the body writes it while the worker's destructor is still
  // waiting, so it must outlive the worker.
  std::atomic<bool> returned{false};
  {
    earmark::Thread worker;
    worker.start([&](earmark::Thread& self) {
      while (!self.isCancelled()) self.sleepFor(1000);
      returned = true;
    });
  }
  EXPECT_TRUE(returned.load());
}

}  // namespace
