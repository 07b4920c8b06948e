// Waiting on a 32-bit word of the shared region across processes (raw shared
// futexes: std::atomic::wait is process-private). A waiter reads the word,
// checks for work, then waits while the word still holds what it read; a
// signaller bumps the word and wakes. Each word has a waiter count beside it
// so a signal costs no system call when nobody waits; count and word are
// accessed sequentially consistent on both sides, so no wake-up is lost.
// Every wait is bounded, so a peer that never signals is still served.
#pragma once
#include <cstdint>

// Waits until the word differs from `seen`, a wake arrives, or `timeoutMicros` pass.
// Returns false on time-out.
bool regionFutexWait(void* word, void* waiters, uint32_t seen, int64_t timeoutMicros);
// Wakes every waiter on the word.
void regionFutexWake(void* word, void* waiters);
// Bumps the word and wakes every waiter.
void regionFutexSignal(void* word, void* waiters);
