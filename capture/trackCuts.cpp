#include "trackCuts.h"

namespace {

uint32_t framesOf(const sendData& audio) {
  const audioData* a = audio.getAudioData();
  const audioBuffer* b = audio.getAudioBuffer();
  if (!a || !b || a->asbd().mBytesPerFrame == 0) return 0;
  return b->dataCount() / a->asbd().mBytesPerFrame;
}

}  // namespace

void trackCuts::addCut(uint64_t pathID, uint64_t atMicros, std::unique_ptr<sendData> record) {
  if (!record) return;
  std::lock_guard<std::mutex> guard(m_lock);
  m_paths[pathID].cuts.emplace(atMicros, std::move(record));
}

void trackCuts::queued(const sendData& record) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (record.msgID() == kMsgEncodeParam) {
    Path& p = m_paths[record.pathID()];
    p.startMicros.reset();
    p.framesSent = 0;
    return;
  }
  if (record.msgID() != kMsgAudioData || record.timeStamp() == 0) return;
  auto it = m_paths.find(record.pathID());
  if (it != m_paths.end() && !it->second.startMicros) it->second.startMicros = record.timeStamp();
}

std::optional<uint32_t> trackCuts::framesBeforeCut(const sendData& audio) {
  const audioData* a = audio.getAudioData();
  if (!a || a->asbd().mSampleRate <= 0) return std::nullopt;
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_paths.find(audio.pathID());
  if (it == m_paths.end() || it->second.cuts.empty()) return std::nullopt;
  const Path& p = it->second;
  const uint64_t at = p.cuts.begin()->first;
  // Before the first chunk's stamp is known the cut waits for it.
  if (!p.startMicros) return std::nullopt;
  const double offset = at > *p.startMicros ? double(at - *p.startMicros) : 0.0;
  const auto cutFrame = uint64_t(offset * a->asbd().mSampleRate / 1e6 + 0.5);
  if (cutFrame <= p.framesSent) return 0;
  const uint64_t inside = cutFrame - p.framesSent;
  if (inside >= framesOf(audio)) return std::nullopt;
  return uint32_t(inside);
}

const sendData* trackCuts::nextCut(uint64_t pathID) {
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_paths.find(pathID);
  if (it == m_paths.end() || it->second.cuts.empty()) return nullptr;
  return it->second.cuts.begin()->second.get();
}

std::unique_ptr<sendData> trackCuts::takeCut(uint64_t pathID) {
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_paths.find(pathID);
  if (it == m_paths.end() || it->second.cuts.empty()) return nullptr;
  std::unique_ptr<sendData> record = std::move(it->second.cuts.begin()->second);
  it->second.cuts.erase(it->second.cuts.begin());
  return record;
}

void trackCuts::sent(const sendData& audio) {
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_paths.find(audio.pathID());
  if (it != m_paths.end()) it->second.framesSent += framesOf(audio);
}

void trackCuts::forget(uint64_t pathID) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_paths.erase(pathID);
}
