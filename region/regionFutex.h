// Waiting on a 32-bit word of the shared region across processes (raw shared
// futexes: std::atomic::wait is process-private). A waiter reads the word,
// checks for work, then waits while the word still holds what it read; a
// signaller bumps the word and wakes. Each word has a waiter count beside it
// so a signal costs no system call when nobody waits; count and word are
// accessed sequentially consistent on both sides, so no wake-up is lost.
// Every wait is bounded, so a peer that never signals is still served.
// Waiters may name the events they care about as bits (a reader: its path's
// bit), so one word serves several readers without waking them all.
#pragma once
#include <cstdint>

constexpr uint32_t kRegionFutexAnyBits = 0xFFFFFFFFu;

// Waits until the word differs from `seen`, a wake with one of `bits`
// arrives, or `timeoutMicros` pass. Returns false on time-out.
bool regionFutexWait(void* word, void* waiters, uint32_t seen, int64_t timeoutMicros,
                     uint32_t bits = kRegionFutexAnyBits);
// Wakes every waiter on the word whose bits meet `bits`.
void regionFutexWake(void* word, void* waiters, uint32_t bits = kRegionFutexAnyBits);
// Bumps the word and wakes the waiters whose bits meet `bits`.
void regionFutexSignal(void* word, void* waiters, uint32_t bits = kRegionFutexAnyBits);
