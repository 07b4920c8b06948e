// What a recording row shows of the sound arriving: its level, measured on
// the chunks on their way to the encoder (no stream of its own), how long it
// has recorded with its pauses left out, and whether sound came lately.
//
// Threads: feed() runs on the audio-chunk thread, its only caller; everything
// else on the main thread. Times are monotonic microseconds (now()).
#pragma once

#include "LevelTap.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

struct AudioStreamBasicDescription;

class recordingActivity {
 public:
  // A recording that got no sound for this long says so.
  static constexpr uint64_t kQuietMicros = 5000000;
  // Chunks whose peak stays below this are no sound (the meter's floor).
  static constexpr double kSoundFloorDb = -60.0;

  enum class sound {
    arriving,    // sound came within kQuietMicros (or the recording is younger)
    noneYet,     // none since the recording started
    noneLately,  // some came, none for kQuietMicros
  };

  static uint64_t now();

  // One chunk of the recording: interleaved float or signed integer PCM
  // (16 or 32 bits); other formats are not measured.
  void feed(const AudioStreamBasicDescription& format, const void* data, size_t bytes,
            uint64_t nowMicros);

  // A recording starts: its time and its sound are counted from now.
  void started(uint64_t nowMicros);
  void paused(uint64_t nowMicros);
  void resumed(uint64_t nowMicros);
  // Recorded time, pauses left out; 0 before the first start.
  double elapsedSeconds(uint64_t nowMicros) const;
  // While recording and not paused.
  sound soundState(uint64_t nowMicros) const;
  // The level since the last take; silence when no chunk came meanwhile.
  LevelTap::Level takeLevel();

  // "M:SS", "H:MM:SS" from an hour on.
  static std::string elapsedText(double seconds);
  // The row's status line while recording: the status, the elapsed time and
  // (key "NoSoundYet" or "NoSoundLately" of the "Status" table) the quiet.
  static std::string statusLine(const std::string& status, double seconds, sound heard);

 private:
  LevelTap m_tap;
  std::atomic<bool> m_fed{false};
  std::atomic<uint64_t> m_lastSound{0};  // when the latest chunk with sound came; 0: none
  // Main thread.
  uint64_t m_start = 0;
  uint64_t m_pausedAt = 0;     // 0: not paused
  uint64_t m_pausedTotal = 0;  // microseconds paused in this recording
  uint64_t m_quietSince = 0;   // the start or the latest resume
};
