/*
 * Turns the capture moment of a cut into a frame of the path's output. Cuts wait by moment until
 * queued() sees audio ending after them, then move to a list of positions in µs of queued audio.
 * framesBeforeCut() converts the front position to frames and compares it with what sent() has
 * counted, so both counts must cover the same audio.
 */
#include "trackCuts.h"

#include <algorithm>

namespace {

// Whole frames only. A zero frame size gives 0 instead of a division by zero.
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
  m_paths[pathID].waiting.emplace(atMicros, std::move(record));
}

void trackCuts::queued(const sendData& record) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (record.msgID() == kMsgEncodeParam) {
    Path& p = m_paths[record.pathID()];
    // Only the counters restart; cuts already waiting or placed stay.
    p.queuedMicros = p.lastEnd = p.sentFrames = 0;
    return;
  }
  const audioData* a = record.getAudioData();
  if (!a || a->asbd().mSampleRate <= 0 || record.timeStamp() == 0) return;
  auto it = m_paths.find(record.pathID());
  if (it == m_paths.end()) return;
  Path& p = it->second;
  const uint64_t begin = record.timeStamp();
  // 4800 frames at 48000 Hz last 100000 µs.
  const auto end = begin + uint64_t(double(framesOf(record)) * 1e6 / a->asbd().mSampleRate);
  if (end <= p.lastEnd) return;  // a stream alongside: that time is counted
  // The new audio starts here; before it lies a gap (left out) or audio counted.
  const uint64_t from = p.lastEnd ? std::max(begin, p.lastEnd) : begin;
  // A cut exactly at the end is left for the next audio, so it never splits off an empty tail.
  while (!p.waiting.empty() && p.waiting.begin()->first < end) {
    const uint64_t at = p.waiting.begin()->first;
    // A moment inside a gap or in audio already counted gives 0: the cut lands where the new audio
    // starts.
    const uint64_t into = at > from ? at - from : 0;
    p.placed.emplace_back(p.queuedMicros + into, std::move(p.waiting.begin()->second));
    p.waiting.erase(p.waiting.begin());
  }
  // Added after the loop, because the positions above count from the start of this record's new
  // audio.
  p.queuedMicros += end - from;
  p.lastEnd = end;
}

std::optional<uint32_t> trackCuts::framesBeforeCut(const sendData& audio) {
  const audioData* a = audio.getAudioData();
  if (!a || a->asbd().mSampleRate <= 0) return std::nullopt;
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_paths.find(audio.pathID());
  if (it == m_paths.end() || it->second.placed.empty()) return std::nullopt;
  const Path& p = it->second;
  const auto cutFrame =
      uint64_t(double(p.placed.front().first) * a->asbd().mSampleRate / 1e6 + 0.5);
  if (cutFrame <= p.sentFrames) return 0;
  const uint64_t inside = cutFrame - p.sentFrames;
  // With the cut at frame 4800 and 4320 sent, 480 frames of a 960-frame record go first; a
  // 480-frame record goes out whole.
  if (inside >= framesOf(audio)) return std::nullopt;
  return uint32_t(inside);
}

// The record stays owned by the list, so the pointer is good only until takeCut() or forget() for
// this path.
const sendData* trackCuts::nextCut(uint64_t pathID) {
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_paths.find(pathID);
  if (it == m_paths.end() || it->second.placed.empty()) return nullptr;
  return it->second.placed.front().second.get();
}

std::unique_ptr<sendData> trackCuts::takeCut(uint64_t pathID) {
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_paths.find(pathID);
  if (it == m_paths.end() || it->second.placed.empty()) return nullptr;
  std::unique_ptr<sendData> record = std::move(it->second.placed.front().second);
  it->second.placed.pop_front();
  return record;
}

void trackCuts::sent(const sendData& audio) {
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_paths.find(audio.pathID());
  if (it != m_paths.end()) it->second.sentFrames += framesOf(audio);
}

void trackCuts::forget(uint64_t pathID) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_paths.erase(pathID);
}
