// The last seconds of one stream's capture, kept while its application is
// armed (it plays and includes the last N seconds in a recording): whole
// chunks with their time stamps, in memory only. A chunk goes as soon as it
// ends before the cutoff, so what is held never exceeds N seconds plus one
// chunk; chunk buffers are reused, so a steady capture allocates nothing.
// Pure: the engine calls it on the loop thread, tests call it directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace earmark::engine {

class PreRoll {
 public:
  struct Chunk {
    uint64_t stampMicros = 0;
    uint32_t rate = 0;
    uint32_t bytesPerFrame = 0;
    size_t frames = 0;
    std::vector<uint8_t> data;
    uint64_t endMicros() const { return stampMicros + frames * 1000000u / (rate ? rate : 1); }
  };

  void push(uint64_t stampMicros, const uint8_t* data, size_t frames, uint32_t bytesPerFrame,
            uint32_t rate);
  // Drops every chunk that ends before the cutoff (monotonic µs).
  void trim(uint64_t cutoffMicros);
  // Hands the chunks, oldest first, to take(const Chunk&) -> bool and drops
  // each one it took; the first it refuses stays, with those after it.
  template <typename Take>
  void release(Take&& take) {
    while (!chunks_.empty() && take(chunks_.front())) popFront();
  }
  void clear();

  bool empty() const { return chunks_.empty(); }
  size_t chunkCount() const { return chunks_.size(); }
  size_t bytes() const { return bytes_; }
  // Time stamp of the oldest chunk held, 0 when none.
  uint64_t firstStampMicros() const { return chunks_.empty() ? 0 : chunks_.front().stampMicros; }

 private:
  void popFront();

  std::deque<Chunk> chunks_;
  std::vector<std::vector<uint8_t>> spare_;
  size_t bytes_ = 0;
};

}  // namespace earmark::engine
