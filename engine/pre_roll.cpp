/*
 * Queues time-stamped audio chunks, oldest at the front, with bytes_ following their total size.
 * Buffers of dropped chunks go to spare_, where later pushes reuse them until clear() frees them.
 */
#include "pre_roll.h"

#include <cstring>

namespace earmark::engine {

void PreRoll::push(uint64_t stampMicros, const uint8_t* data, size_t frames, uint32_t bytesPerFrame,
                   uint32_t rate) {
  Chunk chunk;
  chunk.stampMicros = stampMicros;
  chunk.rate = rate;
  chunk.bytesPerFrame = bytesPerFrame;
  chunk.frames = frames;
  if (!spare_.empty()) {
    chunk.data = std::move(spare_.back());
    spare_.pop_back();
  }
  chunk.data.resize(frames * bytesPerFrame);
  if (!chunk.data.empty()) std::memcpy(chunk.data.data(), data, chunk.data.size());
  bytes_ += chunk.data.size();
  chunks_.push_back(std::move(chunk));
}

// A chunk that straddles the cutoff stays whole.
void PreRoll::trim(uint64_t cutoffMicros) {
  while (!chunks_.empty() && chunks_.front().endMicros() <= cutoffMicros) popFront();
}

void PreRoll::clear() {
  while (!chunks_.empty()) popFront();
  // Nothing is held back once the capture stops keeping audio.
  spare_.clear();
  spare_.shrink_to_fit();
}

void PreRoll::popFront() {
  // Must precede the move below, which empties the chunk's buffer.
  bytes_ -= chunks_.front().data.size();
  spare_.push_back(std::move(chunks_.front().data));
  chunks_.pop_front();
}

}  // namespace earmark::engine
