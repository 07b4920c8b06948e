// The progress reports on their way to the main thread: a FIFO of groups, one
// group per round of the encode-interval thread.
#pragma once

#include "encodeInterval.h"

#include <deque>
#include <mutex>
#include <optional>
#include <vector>

class intervalSet {
 public:
  using Group = std::vector<encodeInterval>;
  // An empty group is not kept.
  void appendGroup(Group group);
  std::optional<Group> rmFirstGroup();
  size_t groupCount();

 private:
  std::mutex mLockArray;
  std::deque<Group> m_groups;
};
