/*
 * Combines seconds and nanoseconds into whole microseconds: 2 s and 3999 ns give 2000003.
 */
#include "monotonic_clock.h"

#include <time.h>

namespace earmark::engine {

uint64_t monotonicMicros() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}

}  // namespace earmark::engine
