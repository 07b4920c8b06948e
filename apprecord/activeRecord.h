// The encoders that run: (path, encoder process) entries under their own
// lock, read by the encode-interval thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

struct RecordArray {
  uint64_t pathID;
  uint32_t encodeID;
  bool operator==(const RecordArray& o) const {
    return pathID == o.pathID && encodeID == o.encodeID;
  }
};

class activeRecord {
 public:
  void addItem(uint64_t pathID, uint32_t encodeID);
  // Removes the first equal entry; false when there is none.
  bool rmItem(uint64_t pathID, uint32_t encodeID);
  // Path 0: every encoder; otherwise the first encoder of the path.
  void getEncodeIDs(uint64_t pathID, std::vector<uint32_t>& out);
  std::vector<RecordArray> getVector();
  size_t encodeCount();

 private:
  std::mutex mLockVector;
  std::vector<RecordArray> m_entries;
};
