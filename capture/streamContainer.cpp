#include "streamContainer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "unalignedAccess.h"

// Each non-null block must hold at least `size` bytes.
unsigned char* mixFloat32(const std::vector<unsigned char*>& blocks, uint64_t size) {
  if (blocks.empty() || size == 0 || !blocks[0]) return nullptr;
  auto* out = static_cast<unsigned char*>(std::malloc(size));
  if (!out) return nullptr;
  // The sum starts as a copy of the first block, so a single block passes through unclipped.
  std::memcpy(out, blocks[0], size);
  const uint64_t samples = size / 4;
  float* sum = reinterpret_cast<float*>(out);  // malloc'd: aligned for float
  for (size_t b = 1; b < blocks.size(); ++b) {
    const unsigned char* in = blocks[b];
    if (!in) continue;
    for (uint64_t i = 0; i < samples; ++i) {
      const float v = sum[i] + loadUnaligned<float>(in + i * 4);
      // Clipping each step makes the order matter: 0.8 + 0.7 is cut to 1.0, and adding -0.5 then
      // gives 0.5, not 1.0.
      sum[i] = v > 1.0f ? 1.0f : (v < -1.0f ? -1.0f : v);
    }
  }
  return out;
}

void clearFetchData(std::vector<unsigned char*>& blocks) {
  for (unsigned char* b : blocks) std::free(b);
  blocks.clear();
}

bool streamContainer::addData(const sendData* record) {
  return record && addRecord(const_cast<sendData&>(*record), false);
}

bool streamContainer::addRecord(sendData& record, bool steal) {
  if (record.isFlag()) {
    std::unique_ptr<sendData> copy(record.clone());
    if (!copy) return false;
    pushOutput(std::move(copy), true);
    return true;
  }
  audioBuffer* buffer = record.getAudioBuffer();
  if (!buffer) return false;
  if (!m_template) {
    m_template = record.copyAudioDataStruc();
    if (!m_template) return false;
  }
  if (buffer->dataCount() == 0) return true;  // nothing to hold
  auto it = m_streams.find(record.procID());
  if (it == m_streams.end()) {
    std::unique_ptr<streamBuffer> stream(new (std::nothrow) streamBuffer(record.procID()));
    if (!stream) return false;
    it = m_streams.emplace(record.procID(), std::move(stream)).first;
    m_waiting.insert(record.procID());
  }
  if (!steal)
    return it->second->appendChunkData(buffer->ptrData(), buffer->dataCount(), record.timeStamp());
  uint32_t size = 0;
  unsigned char* block = buffer->releaseData(&size);
  if (it->second->appendChunkBlock(block, size, record.timeStamp())) return true;
  return false;
}

bool streamContainer::addDataDeque(sendDataDeque& queue) {
  if (queue.empty()) return false;
  while (!queue.empty()) {
    sendData& front = *queue.front();
    const bool unusable = !front.isFlag() && !front.getAudioBuffer();
    if (!unusable && !addRecord(front, true)) return false;
    queue.pop_front();
  }
  return true;
}

void streamContainer::returnOutput(std::unique_ptr<sendData> record) {
  if (record) pushOutput(std::move(record), true);
}

void streamContainer::pushOutput(std::unique_ptr<sendData> record, bool front) {
  m_outputBytes += record->totalCount();
  if (front)
    m_output.push_front(std::move(record));
  else
    m_output.push_back(std::move(record));
}

std::unique_ptr<sendData> streamContainer::outputSendData() {
  if (!m_output.empty()) {
    std::unique_ptr<sendData> front = std::move(m_output.front());
    m_output.pop_front();
    m_outputBytes -= front->totalCount();
    return front;
  }
  return mix(false);
}

// Only marks the stream; removeDeadStreams drops it during a later mix, once its samples are used
// up.
void streamContainer::addDeadProcID(uint64_t procID) { m_dead.insert(procID); }

void streamContainer::flush() {
  for (;;) {
    if (std::unique_ptr<sendData> out = mix(true)) {
      pushOutput(std::move(out), false);
      continue;
    }
    // Streams that never lined up (no usable stamp) are mixed in from where they stand.
    bool moved = false;
    for (auto it = m_waiting.begin(); it != m_waiting.end();) {
      if (m_streams.at(*it)->dataSize() == 0) {
        ++it;
        continue;
      }
      m_mixing.insert(*it);
      it = m_waiting.erase(it);
      moved = true;
    }
    if (!moved) return;
  }
}

uint64_t streamContainer::heldBytes() const {
  uint64_t total = m_outputBytes;
  for (const auto& s : m_streams) total += s.second->dataSize();
  return total;
}

void streamContainer::removeDeadStreams() {
  for (auto it = m_dead.begin(); it != m_dead.end();) {
    auto s = m_streams.find(*it);
    if (s != m_streams.end() && s->second->dataSize() != 0) {
      ++it;
      continue;
    }
    if (s != m_streams.end()) m_streams.erase(s);
    m_waiting.erase(*it);
    m_mixing.erase(*it);
    it = m_dead.erase(it);
  }
}

std::unique_ptr<sendData> streamContainer::mix(bool ignoreThreshold) {
  removeDeadStreams();
  bool ready = ignoreThreshold;
  for (const auto& s : m_streams)
    if (s.second->chunkCount() >= m_mixThreshold) ready = true;
  if (!ready || !m_template) return nullptr;

  if (m_mixing.empty()) {
    streamBuffer* first = nullptr;
    for (const auto& s : m_streams) {  // ascending ID: ties go to the lowest
      if (s.second->dataSize() == 0) continue;
      if (!first || s.second->startStamp() < first->startStamp()) first = s.second.get();
    }
    if (!first) return nullptr;
    m_waiting.erase(first->procID());
    m_mixing.insert(first->procID());
  }
  std::unique_ptr<sendData> out = m_waiting.empty() ? mixAll() : mixPart();
  if (out) out->setFlag(true);
  return out;
}

std::unique_ptr<sendData> streamContainer::mixPart() {
  uint64_t latest = 0;
  for (uint64_t id : m_mixing) {
    const streamBuffer* s = m_streams.at(id).get();
    if (s->chunkCount()) latest = std::max(latest, s->currentStamp());
  }
  if (latest != 0) {
    for (auto it = m_waiting.begin(); it != m_waiting.end();) {
      if (m_streams.at(*it)->startStamp() <= latest) {
        m_mixing.insert(*it);
        it = m_waiting.erase(it);
      } else {
        ++it;
      }
    }
  } else {
    const streamBuffer* earliest = nullptr;
    for (uint64_t id : m_waiting) {
      const streamBuffer* s = m_streams.at(id).get();
      if (s->currentStamp() != 0 && (!earliest || s->currentStamp() < earliest->currentStamp()))
        earliest = s;
    }
    if (earliest) {
      m_mixing.insert(earliest->procID());
      m_waiting.erase(earliest->procID());
    }
  }
  return mixOnce();
}

std::unique_ptr<sendData> streamContainer::mixAll() {
  if (m_mixing.empty()) return nullptr;
  if (m_mixing.size() == 1) return packStream(*m_streams.at(*m_mixing.begin()));
  return mixOnce();
}

std::unique_ptr<sendData> streamContainer::outputFromBlock(unsigned char* block,
                                                           uint64_t count) const {
  std::unique_ptr<sendData> out = m_template->copyAudioDataStruc();
  if (!out) {
    std::free(block);
    return nullptr;
  }
  out->getAudioBuffer()->adoptData(block, static_cast<uint32_t>(count));
  return out;
}

std::unique_ptr<sendData> streamContainer::packStream(streamBuffer& stream) {
  const uint64_t size = stream.chunkDataSize(0);
  uint64_t count = 0;
  unsigned char* bytes = stream.fetchData(size, &count);
  if (!bytes) return nullptr;
  std::unique_ptr<sendData> out = outputFromBlock(bytes, count);
  if (!out) return nullptr;
  stream.removeData(count);
  out->setFlag(true);
  return out;
}

std::unique_ptr<sendData> streamContainer::mixOnce() {
  std::vector<streamBuffer*> collected;
  uint64_t n = kMaxMixBytes;
  for (const auto& s : m_streams) {
    if (!m_mixing.count(s.first) || s.second->chunkDataSize(0) == 0) continue;
    collected.push_back(s.second.get());
    n = std::min(n, s.second->chunkDataSize(0));
  }
  if (collected.empty()) return nullptr;
  std::vector<unsigned char*> blocks;
  for (streamBuffer* s : collected) {
    uint64_t got = 0;
    unsigned char* block = s->fetchData(n, &got);
    blocks.push_back(block);
    if (!block || got < n) {
      clearFetchData(blocks);
      return nullptr;
    }
  }
  unsigned char* mixed = mixFloat32(blocks, n);
  clearFetchData(blocks);
  if (!mixed) return nullptr;
  std::unique_ptr<sendData> out = outputFromBlock(mixed, n);
  if (!out) return nullptr;
  for (streamBuffer* s : collected) s->removeData(n);
  return out;
}
