/*
 * Passes groups of intervals between threads by moving them in and out of a deque under
 * mLockArray.
 */
#include "intervalSet.h"

void intervalSet::appendGroup(Group group) {
  if (group.empty()) return;
  std::lock_guard<std::mutex> guard(mLockArray);
  m_groups.push_back(std::move(group));
}

// Because appendGroup drops empty groups, a returned group holds at least one interval, and
// nullopt means the queue is empty.
std::optional<intervalSet::Group> intervalSet::rmFirstGroup() {
  std::lock_guard<std::mutex> guard(mLockArray);
  if (m_groups.empty()) return std::nullopt;
  Group first = std::move(m_groups.front());
  m_groups.pop_front();
  return first;
}

size_t intervalSet::groupCount() {
  std::lock_guard<std::mutex> guard(mLockArray);
  return m_groups.size();
}
