// The clock of the engine's chunk time stamps.
#pragma once
#include <cstdint>

namespace earmark::engine {

// Monotonic clock in microseconds, the base of every chunk time stamp.
uint64_t monotonicMicros();

}  // namespace earmark::engine
