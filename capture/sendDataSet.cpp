#include "sendDataSet.h"

#include <algorithm>

sendDataSet::~sendDataSet() = default;

// emplace leaves existing entries alone, so adding a known path again keeps its queue and both
// counters.
bool sendDataSet::addItem(uint64_t pathID) {
  std::lock_guard<std::mutex> guard(m_sdsLock);
  m_mapSendDataSet.emplace(pathID, sendDataDeque());
  m_mapDataCount.emplace(pathID, 0);
  m_mapHeldCount.emplace(pathID, 0);
  return true;
}

bool sendDataSet::rmItem(uint64_t pathID) {
  std::lock_guard<std::mutex> guard(m_sdsLock);
  auto it = m_mapSendDataSet.find(pathID);
  if (it != m_mapSendDataSet.end()) m_mapSendDataSet.erase(it);
  m_mapDataCount.erase(pathID);
  m_mapHeldCount.erase(pathID);
  return true;
}

// The caller must hold m_sdsLock and have found the path already, because at() throws for a
// missing entry.
bool sendDataSet::admits(uint64_t pathID, unsigned size) const {
  const uint64_t used = m_mapDataCount.at(pathID) + m_mapHeldCount.at(pathID);
  // The first test keeps the subtraction from wrapping when usage is above the bound, for instance
  // after setMaxBound lowered it. With a bound of 100 and 90 used, a record of 10 fits and one of
  // 11 is refused.
  return used <= m_maxBound && m_maxBound - used >= size;
}

bool sendDataSet::add(std::unique_ptr<sendData>& record, bool atFront) {
  if (!record) return false;
  std::lock_guard<std::mutex> guard(m_sdsLock);
  const uint64_t path = record->pathID();
  auto it = m_mapSendDataSet.find(path);
  const unsigned size = record->totalCount();
  if (it == m_mapSendDataSet.end() || !admits(path, size)) return false;
  if (atFront)
    it->second.push_front(std::move(record));
  else
    it->second.push_back(std::move(record));
  m_mapDataCount[path] += size;
  return true;
}

bool sendDataSet::getSendData(uint64_t pathID, sendDataDeque& out) {
  std::lock_guard<std::mutex> guard(m_sdsLock);
  auto it = m_mapSendDataSet.find(pathID);
  if (it == m_mapSendDataSet.end() || it->second.empty()) return false;
  sendDataDeque& queue = it->second;
  const size_t n = queue.front()->isFlag() ? 1 : std::min(kBatchSize, queue.size());
  uint64_t moved = 0;
  for (size_t i = 0; i < n; ++i) {
    moved += queue.front()->totalCount();
    out.push_back(std::move(queue.front()));
    queue.pop_front();
  }
  uint64_t& count = m_mapDataCount[pathID];
  count -= std::min(count, moved);
  m_mapHeldCount[pathID] += moved;
  return true;
}

bool sendDataSet::setSendData(uint64_t pathID, sendDataDeque& records) {
  std::lock_guard<std::mutex> guard(m_sdsLock);
  auto it = m_mapSendDataSet.find(pathID);
  if (it == m_mapSendDataSet.end()) return false;
  uint64_t moved = 0;
  while (!records.empty()) {
    moved += records.back()->totalCount();
    it->second.push_front(std::move(records.back()));
    records.pop_back();
  }
  m_mapDataCount[pathID] += moved;
  uint64_t& held = m_mapHeldCount[pathID];
  held -= std::min(held, moved);
  return true;
}

void sendDataSet::removeDequeData(uint64_t pathID, bool keepParameters) {
  std::lock_guard<std::mutex> guard(m_sdsLock);
  auto it = m_mapSendDataSet.find(pathID);
  if (it == m_mapSendDataSet.end()) return;
  std::unique_ptr<sendData> kept;
  if (keepParameters && !it->second.empty() && it->second.front()->isFlag() &&
      it->second.front()->msgID() == kMsgEncodeParam) {
    kept = std::move(it->second.front());
    it->second.pop_front();
  }
  it->second.clear();
  m_mapDataCount[pathID] = 0;
  if (kept) {
    m_mapDataCount[pathID] = kept->totalCount();
    it->second.push_back(std::move(kept));
  }
}

bool sendDataSet::rmdqFirstData(uint64_t pathID) {
  std::lock_guard<std::mutex> guard(m_sdsLock);
  auto it = m_mapSendDataSet.find(pathID);
  if (it == m_mapSendDataSet.end() || it->second.empty()) return false;
  uint64_t& count = m_mapDataCount[pathID];
  count -= std::min<uint64_t>(count, it->second.front()->totalCount());
  it->second.pop_front();
  return true;
}

std::vector<uint64_t> sendDataSet::pathIDs() {
  std::lock_guard<std::mutex> guard(m_sdsLock);
  std::vector<uint64_t> ids;
  ids.reserve(m_mapSendDataSet.size());
  for (const auto& entry : m_mapSendDataSet) ids.push_back(entry.first);
  return ids;
}

bool sendDataSet::addItemAudioParam(uint64_t pathID, const AudioStreamBasicDescription& asbd) {
  std::lock_guard<std::mutex> guard(m_sdsLock);
  m_mapASBD.emplace(pathID, asbd);  // the first format stays
  return true;
}

AudioStreamBasicDescription sendDataSet::pathID2ASBD(uint64_t pathID) {
  std::lock_guard<std::mutex> guard(m_sdsLock);
  auto it = m_mapASBD.find(pathID);
  // An unknown path yields a zeroed description, which callers can tell from a real format.
  return it == m_mapASBD.end() ? AudioStreamBasicDescription{} : it->second;
}

void sendDataSet::rmItemAudioParam(uint64_t pathID) {
  std::lock_guard<std::mutex> guard(m_sdsLock);
  m_mapASBD.erase(pathID);
}

uint64_t sendDataSet::currentDataCount(uint64_t pathID) {
  std::lock_guard<std::mutex> guard(m_sdsLock);
  auto it = m_mapDataCount.find(pathID);
  return it == m_mapDataCount.end() ? 0 : it->second;
}

void sendDataSet::setHeldCount(uint64_t pathID, uint64_t bytes) {
  std::lock_guard<std::mutex> guard(m_sdsLock);
  auto it = m_mapHeldCount.find(pathID);
  // An unknown path is ignored rather than inserted, so a late update cannot bring back a counter
  // that rmItem removed.
  if (it != m_mapHeldCount.end()) it->second = bytes;
}

uint64_t sendDataSet::heldCount(uint64_t pathID) {
  std::lock_guard<std::mutex> guard(m_sdsLock);
  auto it = m_mapHeldCount.find(pathID);
  return it == m_mapHeldCount.end() ? 0 : it->second;
}

uint64_t sendDataSet::pendingCount(uint64_t pathID) {
  std::lock_guard<std::mutex> guard(m_sdsLock);
  auto count = m_mapDataCount.find(pathID);
  auto held = m_mapHeldCount.find(pathID);
  return (count == m_mapDataCount.end() ? 0 : count->second) +
         (held == m_mapHeldCount.end() ? 0 : held->second);
}

bool sendDataSet::isEmpty(uint64_t pathID) {
  std::lock_guard<std::mutex> guard(m_sdsLock);
  auto it = m_mapSendDataSet.find(pathID);
  return it == m_mapSendDataSet.end() || it->second.empty();
}

// Goes by bytes, so records already taken from a queue still count through the held counter,
// whereas anyQueued looks at the queues alone.
bool sendDataSet::anyPending() {
  std::lock_guard<std::mutex> guard(m_sdsLock);
  for (const auto& entry : m_mapDataCount)
    if (entry.second) return true;
  for (const auto& entry : m_mapHeldCount)
    if (entry.second) return true;
  return false;
}

bool sendDataSet::anyQueued() {
  std::lock_guard<std::mutex> guard(m_sdsLock);
  for (const auto& entry : m_mapSendDataSet)
    if (!entry.second.empty()) return true;
  return false;
}
