// The level of a stream (a device's input, an application's recording),
// handed from the audio thread to the main thread through two atomics: the
// peak since the last read (a lock-free maximum) and the mean square of the
// latest complete window of kWindow samples (blocks come in any size; a part
// of a sine period would misread).
// feed() runs on the audio thread (no lock, no allocation) and is its only
// caller; take() runs on the main thread.
#pragma once

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

class LevelTap {
 public:
  struct Level {
    double peakDb;
    double rmsDb;
  };
  // What silence reads (digital silence has no logarithm).
  static constexpr double kFloorDb = -100.0;
  // Interleaved samples of one RMS window (about 40 ms of 48 kHz mono).
  static constexpr size_t kWindow = 2048;

  // Interleaved samples of one block.
  void feed(const float* samples, size_t count) {
    if (count == 0) return;
    float peak = 0.0f;
    for (size_t i = 0; i < count; ++i) {
      const float v = std::fabs(samples[i]);
      if (v > peak) peak = v;
      m_sum += double(samples[i]) * samples[i];
      if (++m_count == kWindow) {
        m_meanSquare.store(toBits(static_cast<float>(m_sum / double(kWindow))),
                           std::memory_order_relaxed);
        m_sum = 0;
        m_count = 0;
      }
    }
    uint32_t seen = m_peak.load(std::memory_order_relaxed);
    while (peak > fromBits(seen) &&
           !m_peak.compare_exchange_weak(seen, toBits(peak), std::memory_order_relaxed)) {
    }
  }

  // The peak since the last take (which starts it again from zero) and the
  // RMS of the latest window.
  Level take() {
    const float peak = fromBits(m_peak.exchange(0, std::memory_order_relaxed));
    const float meanSquare = fromBits(m_meanSquare.load(std::memory_order_relaxed));
    return {toDb(peak),
            meanSquare > 0 ? std::fmax(10.0 * std::log10(meanSquare), kFloorDb) : kFloorDb};
  }

  static double toDb(float amplitude) {
    return amplitude > 0 ? std::fmax(20.0 * std::log10(amplitude), kFloorDb) : kFloorDb;
  }

 private:
  static uint32_t toBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
  }
  static float fromBits(uint32_t u) {
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
  }

  std::atomic<uint32_t> m_peak{0};
  std::atomic<uint32_t> m_meanSquare{0};
  // The window being summed: the audio thread's own.
  double m_sum = 0;
  size_t m_count = 0;
};
