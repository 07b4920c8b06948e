#include "encodeRecord.h"

#include <cstring>
#include <thread>

#include "regionAtomic.h"
#include "unalignedAccess.h"

using namespace shareLayout;

encodeRecord::encodeRecord(unsigned char* base, bool client) : m_valid(base != nullptr) {
  if (!base) return;
  if (!client) std::memset(base + kRecordOffset, 0, kRecordArea);
  for (int i = 0; i < kRecordCount; ++i)
    m_records[i] = base + kRecordOffset + kRecordBytes * static_cast<size_t>(i);
}

int32_t encodeRecord::recordState(int i) const { return regionLoad(record(i) + kRecState); }
uint64_t encodeRecord::recordKey(int i) const {
  return loadUnaligned<uint64_t>(record(i) + kRecKey);
}

int encodeRecord::find(uint64_t pathID) const {
  for (int i = 0; i < kRecordCount; ++i)
    if (recordState(i) != kRecFree && recordKey(i) == pathID) return i;
  return -1;
}

bool encodeRecord::retainRecordEx(uint64_t pathID) {
  if (!m_valid) return false;
  std::lock_guard<std::mutex> guard(m_lock);
  for (int i = 0; i < kRecordCount; ++i) {
    unsigned char* r = record(i);
    if (!regionCas(r + kRecState, kRecFree, kRecClaiming)) continue;
    storeUnaligned(r + kRecKey, pathID);
    regionStoreFlag(r + kRecStop, false);
    storeUnaligned(r + kRecInterval, 0.0);
    regionStore(r + kRecState, kRecHeld);
    return true;
  }
  return false;
}

bool encodeRecord::releaseRecordEx(uint64_t pathID) {
  if (!m_valid) return false;
  std::lock_guard<std::mutex> guard(m_lock);
  const int i = find(pathID);
  if (i < 0) return false;
  unsigned char* r = record(i);
  // Let an encoder finish posting; one that died mid-post does not hold the record.
  for (int tries = 0; tries < 1000; ++tries) {
    const int32_t state = recordState(i);
    if ((state == kRecHeld || state == kRecPosted) && regionCas(r + kRecState, state, kRecClaiming))
      break;
    std::this_thread::yield();
  }
  storeUnaligned(r + kRecKey, uint64_t(0));
  regionStoreFlag(r + kRecStop, false);
  storeUnaligned(r + kRecInterval, 0.0);
  regionStore(r + kRecState, kRecFree);
  return true;
}

void encodeRecord::setStopEncode(uint64_t pathID, bool stop) {
  if (!m_valid) return;
  std::lock_guard<std::mutex> guard(m_lock);
  const int i = find(pathID);
  if (i >= 0) regionStoreFlag(record(i) + kRecStop, stop);
}

bool encodeRecord::getStopEncode(uint64_t pathID) {
  if (!m_valid) return false;
  std::lock_guard<std::mutex> guard(m_lock);
  const int i = find(pathID);
  return i >= 0 && regionLoadFlag(record(i) + kRecStop);
}

bool encodeRecord::setIntervalEx(uint64_t pathID, double seconds) {
  if (!m_valid) return false;
  std::lock_guard<std::mutex> guard(m_lock);
  const int i = find(pathID);
  if (i < 0) return false;
  unsigned char* r = record(i);
  if (!regionCas(r + kRecState, kRecHeld, kRecWriting)) return false;
  storeUnaligned(r + kRecInterval, seconds);
  regionStore(r + kRecState, kRecPosted);
  return true;
}

double encodeRecord::getIntervalEx(uint64_t pathID) {
  if (!m_valid) return 0;
  std::lock_guard<std::mutex> guard(m_lock);
  const int i = find(pathID);
  if (i < 0) return 0;
  unsigned char* r = record(i);
  if (!regionCas(r + kRecState, kRecPosted, kRecClaiming)) return 0;
  const double seconds = loadUnaligned<double>(r + kRecInterval);
  regionStore(r + kRecState, kRecHeld);
  return seconds;
}
