/*
 * Keeps the running encoders as a list in order of addition; every method holds the one mutex for
 * its whole body, so calls from different threads see complete entries.
 */
#include "activeRecord.h"

#include <algorithm>

void activeRecord::addItem(uint64_t pathID, uint32_t encodeID) {
  std::lock_guard<std::mutex> guard(mLockVector);
  m_entries.push_back({pathID, encodeID});
}

bool activeRecord::rmItem(uint64_t pathID, uint32_t encodeID) {
  std::lock_guard<std::mutex> guard(mLockVector);
  // Equal pairs may be added more than once; one call removes one of them.
  auto it = std::find(m_entries.begin(), m_entries.end(), RecordArray{pathID, encodeID});
  if (it == m_entries.end()) return false;
  m_entries.erase(it);
  return true;
}

// Appends to out without clearing it, and adds nothing for an unknown path.
void activeRecord::getEncodeIDs(uint64_t pathID, std::vector<uint32_t>& out) {
  std::lock_guard<std::mutex> guard(mLockVector);
  for (const RecordArray& e : m_entries) {
    if (pathID == 0) {
      out.push_back(e.encodeID);
    } else if (e.pathID == pathID) {
      out.push_back(e.encodeID);
      return;
    }
  }
}

std::vector<RecordArray> activeRecord::getVector() {
  // The copy is made under the lock, so the caller can walk it while entries change.
  std::lock_guard<std::mutex> guard(mLockVector);
  return m_entries;
}

size_t activeRecord::encodeCount() {
  std::lock_guard<std::mutex> guard(mLockVector);
  return m_entries.size();
}
