// The eight encoder control records of the shared region: the capture side
// claims one per recording encoder, sets its stop flag and reads the encoded
// intervals; the encoder posts intervals and watches the stop flag. Record
// states change by compare-and-swap only; an interval is stored before its
// state becomes "posted" (release) and read after the state (acquire).
//
// Locking: m_lock serialises this object's callers inside one process.
#pragma once
#include <cstdint>
#include <mutex>

#include "shareLayout.h"

class encodeRecord {
 public:
  // Capture side (client false) clears the records' 0x2000 bytes. A null base
  // makes every operation fail.
  encodeRecord(unsigned char* base, bool client);
  encodeRecord(const encodeRecord&) = delete;
  encodeRecord& operator=(const encodeRecord&) = delete;

  // Claims the first free record for the path; false when all eight are held.
  bool retainRecordEx(uint64_t pathID);
  // Frees the path's record; false when it holds none.
  bool releaseRecordEx(uint64_t pathID);
  void setStopEncode(uint64_t pathID, bool stop);
  // False also when the path holds no record.
  bool getStopEncode(uint64_t pathID);
  // Posts an interval; false while the previous one is unread or without a record.
  bool setIntervalEx(uint64_t pathID, double seconds);
  // Reads and clears the posted interval; 0 when none is posted.
  double getIntervalEx(uint64_t pathID);

  int32_t recordState(int i) const;
  uint64_t recordKey(int i) const;

 private:
  unsigned char* record(int i) const { return m_records[i]; }
  int find(uint64_t pathID) const;

  unsigned char* m_records[shareLayout::kRecordCount] = {};
  bool m_valid;
  std::mutex m_lock;
};
