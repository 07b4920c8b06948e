/*
 * Measures the chunks of a recording and keeps its clock. feed() brings samples to float, passes
 * them to the level tap and notes when a chunk was loud enough; the main thread reads that through
 * two atomics, whose relaxed order suffices because no other data is published through them.
 * Elapsed time and quiet are worked out on request from the stamps that started(), paused() and
 * resumed() leave, with 0 meaning unset.
 */
#include "recordingActivity.h"

#include "AudioTypes.h"
#include "Tool.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

uint64_t recordingActivity::now() {
  return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

void recordingActivity::feed(const AudioStreamBasicDescription& format, const void* data,
                             size_t bytes, uint64_t nowMicros) {
  if (!data || bytes == 0 || format.mFormatID != kAudioFormatLinearPCM ||
      (format.mFormatFlags & kAudioFormatFlagIsBigEndian))
    return;
  const uint32_t bits = format.mBitsPerChannel;
  const bool isFloat = (format.mFormatFlags & kAudioFormatFlagIsFloat) != 0;
  const bool isSigned = (format.mFormatFlags & kAudioFormatFlagIsSignedInteger) != 0;
  float peak = 0;
  if (isFloat && bits == 32) {
    const auto* samples = static_cast<const float*>(data);
    // The division drops an incomplete sample at the end of the chunk.
    const size_t count = bytes / sizeof(float);
    m_tap.feed(samples, count);
    for (size_t i = 0; i < count; ++i) peak = std::max(peak, std::fabs(samples[i]));
  } else if (!isFloat && isSigned && (bits == 16 || bits == 32)) {
    // Converted in small blocks on the stack: no allocation on this thread.
    const size_t width = bits / 8, count = bytes / width;
    // Full scale maps to 1.0: a 16-bit sample of -16384 becomes -0.5.
    const float scale = bits == 16 ? 1.0f / 32768.0f : 1.0f / 2147483648.0f;
    const auto* in = static_cast<const unsigned char*>(data);
    float block[256];
    for (size_t at = 0; at < count;) {
      // 600 samples go through as blocks of 256, 256 and 88.
      const size_t n = std::min(count - at, sizeof block / sizeof block[0]);
      for (size_t i = 0; i < n; ++i, ++at) {
        if (bits == 16) {
          int16_t v;
          // Copying bytes works at any alignment of the chunk.
          std::memcpy(&v, in + at * width, sizeof v);
          block[i] = float(v) * scale;
        } else {
          int32_t v;
          std::memcpy(&v, in + at * width, sizeof v);
          block[i] = float(v) * scale;
        }
        peak = std::max(peak, std::fabs(block[i]));
      }
      m_tap.feed(block, n);
    }
  } else {
    return;
  }
  // Quiet chunks set this flag too: it says that something was measured, while m_lastSound moves
  // only for a peak above the floor.
  m_fed.store(true, std::memory_order_relaxed);
  if (LevelTap::toDb(peak) > kSoundFloorDb) m_lastSound.store(nowMicros, std::memory_order_relaxed);
}

// m_lastSound is not reset; soundState() ignores a stamp older than m_start.
void recordingActivity::started(uint64_t nowMicros) {
  m_start = m_quietSince = nowMicros;
  m_pausedAt = m_pausedTotal = 0;
}

void recordingActivity::paused(uint64_t nowMicros) {
  // A repeated pause keeps the first stamp, so no paused time is lost.
  if (m_start && !m_pausedAt) m_pausedAt = nowMicros;
}

void recordingActivity::resumed(uint64_t nowMicros) {
  if (!m_pausedAt) return;
  // The min keeps the unsigned difference from wrapping if the given time lies before the pause.
  m_pausedTotal += nowMicros - std::min(nowMicros, m_pausedAt);
  m_pausedAt = 0;
  // Nothing comes while paused: the quiet is counted from the resume.
  m_quietSince = nowMicros;
}

double recordingActivity::elapsedSeconds(uint64_t nowMicros) const {
  if (!m_start) return 0;
  // During a pause the clock stands at the pause stamp. Started at 10 s, paused at 14 s and
  // resumed at 19 s, a recording at 25 s ran 15 s less 5 s, so 10 s.
  const uint64_t end = m_pausedAt ? m_pausedAt : nowMicros;
  const uint64_t ran = end > m_start ? end - m_start : 0;
  return double(ran - std::min(ran, m_pausedTotal)) / 1e6;
}

recordingActivity::sound recordingActivity::soundState(uint64_t nowMicros) const {
  const uint64_t last = m_lastSound.load(std::memory_order_relaxed);
  const bool heard = last >= m_start && last != 0;
  // With sound last at 12 s and a resume at 20 s, quiet is counted from 20 s and reported from 25
  // s on.
  const uint64_t quietFrom = heard ? std::max(last, m_quietSince) : m_quietSince;
  if (!m_start || nowMicros < quietFrom + kQuietMicros) return sound::arriving;
  return heard ? sound::noneLately : sound::noneYet;
}

LevelTap::Level recordingActivity::takeLevel() {
  const LevelTap::Level level = m_tap.take();
  // The exchange clears the flag, so without a new chunk the next call returns the floor.
  if (!m_fed.exchange(false, std::memory_order_relaxed))
    return {LevelTap::kFloorDb, LevelTap::kFloorDb};
  return level;
}

std::string recordingActivity::elapsedText(double seconds) {
  // Fractions are cut off, and negatives and NaN give 0: 59.9 shows "0:59", 3725 shows "1:02:05".
  const long total = seconds > 0 ? long(seconds) : 0;
  char text[32];
  if (total >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  return text;
}

std::string recordingActivity::statusLine(const std::string& status, double seconds, sound heard) {
  std::string line = status + "  " + elapsedText(seconds);
  if (heard == sound::noneYet)
    line += " \u00b7 " + Tool::getString("NoSoundYet", "no sound yet", "Status");
  else if (heard == sound::noneLately)
    line += " \u00b7 " + Tool::getString("NoSoundLately", "no sound", "Status");
  return line;
}
