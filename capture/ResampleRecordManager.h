// Resamplers kept per (path, stream) so consecutive chunks of a stream are
// resampled continuously.
//
// Locking: mLock guards the table; the send thread converts, the main thread
// drops the resamplers of ended streams.
#pragma once
#include <cstdint>
#include <deque>
#include <mutex>

#include "audio_resample.h"

struct ResampleRecord {
  uint32_t pathID;
  uint64_t procID;
  ReSampleContext* resampler;  // owned
};

class ResampleRecordManager {
 public:
  static constexpr uint32_t kDefaultMaxCount = 100;

  ResampleRecordManager() = default;
  ~ResampleRecordManager();
  ResampleRecordManager(const ResampleRecordManager&) = delete;
  ResampleRecordManager& operator=(const ResampleRecordManager&) = delete;

  // With mMaxCount or more entries, first closes them all and returns null.
  ReSampleContext* findResample(uint32_t pathID, uint64_t procID);
  // Takes ownership on success; false (nothing stored) when the pair has one.
  bool addRecord(uint32_t pathID, uint64_t procID, ReSampleContext* resampler);
  bool rmRecord(uint32_t pathID, uint64_t procID);
  // Drops every resampler of the path (reset of a path).
  void rmPath(uint32_t pathID);
  void clearRecord();
  uint32_t count();

 private:
  std::mutex mLock;
  std::deque<ResampleRecord> mDeque;
  uint32_t mMaxCount = kDefaultMaxCount;
};
