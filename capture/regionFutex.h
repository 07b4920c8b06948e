// Waiting on a 32-bit word of the shared region across processes (raw shared
// futexes: std::atomic::wait is process-private). A waiter reads the word,
// checks for work, then waits while the word still holds what it read; a
// signaller bumps the word and wakes. Lost wake-ups cannot happen, and every
// wait is bounded so a peer that never signals is still served.
#pragma once
#include <cstdint>

// Waits until the word differs from `seen`, a wake arrives, or `timeoutMicros` pass.
// Returns false on time-out.
bool regionFutexWait(void* word, uint32_t seen, int64_t timeoutMicros);
// Wakes every waiter on the word.
void regionFutexWake(void* word);
// Bumps the word (release) and wakes every waiter.
void regionFutexSignal(void* word);
