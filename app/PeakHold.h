// The level meter's peak hold: the highest peak stays for kHoldSeconds, then
// falls at kFallDbPerSecond until a new peak reaches it. Plain arithmetic on
// the meter's ticks (main thread), times in seconds of any steady clock.
#pragma once

#include <algorithm>

class PeakHold {
 public:
  static constexpr double kHoldSeconds = 1.5;
  static constexpr double kFallDbPerSecond = 20.0;
  static constexpr double kFloorDb = -100.0;

  // The held level after a tick that read `peakDb` at `now`.
  double update(double peakDb, double now) {
    const double falling =
        m_heldDb - std::max(0.0, now - m_heldAt - kHoldSeconds) * kFallDbPerSecond;
    if (peakDb >= falling) {
      m_heldDb = peakDb;
      m_heldAt = now;
      return m_heldDb;
    }
    return std::max(falling, kFloorDb);
  }
  void reset() {
    m_heldDb = kFloorDb;
    m_heldAt = 0;
  }

 private:
  double m_heldDb = kFloorDb;
  double m_heldAt = 0;
};
