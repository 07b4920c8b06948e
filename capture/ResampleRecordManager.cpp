/*
 * Keeps one open resampler per (pathID, procID) pair and closes it when its entry leaves the
 * table, so a pointer from findResample is valid only while that entry stays.
 */
#include "ResampleRecordManager.h"

#include <algorithm>

ResampleRecordManager::~ResampleRecordManager() { clearRecord(); }

ReSampleContext* ResampleRecordManager::findResample(uint32_t pathID, uint64_t procID) {
  std::lock_guard<std::mutex> guard(mLock);
  // Checked before the search: at the default limit the 100th addRecord still succeeds, and the
  // next lookup empties the table even if its pair is stored.
  if (mDeque.size() >= mMaxCount) {
    for (ResampleRecord& r : mDeque) zq_audio_resample_close(r.resampler);
    mDeque.clear();
    return nullptr;
  }
  for (const ResampleRecord& r : mDeque)
    if (r.pathID == pathID && r.procID == procID) return r.resampler;
  return nullptr;
}

bool ResampleRecordManager::addRecord(uint32_t pathID, uint64_t procID,
                                      ReSampleContext* resampler) {
  std::lock_guard<std::mutex> guard(mLock);
  for (const ResampleRecord& r : mDeque)
    if (r.pathID == pathID && r.procID == procID) return false;
  mDeque.push_back({pathID, procID, resampler});
  return true;
}

bool ResampleRecordManager::rmRecord(uint32_t pathID, uint64_t procID) {
  std::lock_guard<std::mutex> guard(mLock);
  for (auto it = mDeque.begin(); it != mDeque.end(); ++it) {
    if (it->pathID == pathID && it->procID == procID) {
      zq_audio_resample_close(it->resampler);
      // The erase invalidates the iterator, so the loop must end here; addRecord keeps pairs
      // unique, so no second match remains.
      mDeque.erase(it);
      return true;
    }
  }
  return false;
}

void ResampleRecordManager::rmPath(uint32_t pathID) {
  std::lock_guard<std::mutex> guard(mLock);
  // remove_if tests each record exactly once, so closing inside the predicate closes each match
  // once.
  auto end = std::remove_if(mDeque.begin(), mDeque.end(), [&](const ResampleRecord& r) {
    if (r.pathID != pathID) return false;
    zq_audio_resample_close(r.resampler);
    return true;
  });
  mDeque.erase(end, mDeque.end());
}

void ResampleRecordManager::clearRecord() {
  std::lock_guard<std::mutex> guard(mLock);
  for (ResampleRecord& r : mDeque) zq_audio_resample_close(r.resampler);
  // Without this the destructor would close the same resamplers again.
  mDeque.clear();
}

uint32_t ResampleRecordManager::count() {
  std::lock_guard<std::mutex> guard(mLock);
  return static_cast<uint32_t>(mDeque.size());
}
