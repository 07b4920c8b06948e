// Joins the small reads of a capture stream and splits large ones into chunks
// of whole frames: 40 ms each (the fewer chunks, the less work per second
// downstream), a last shorter one on flush. Chunks stay within 20 to 40 ms
// for any caller that drains at least every 20 ms.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace earmark::engine {

class StreamChunker {
 public:
  static constexpr uint32_t kMinMillis = 20;
  static constexpr uint32_t kMaxMillis = 40;

  StreamChunker(uint32_t sampleRate, uint32_t bytesPerFrame);

  void append(const void* data, size_t bytes);
  void appendSilence(uint64_t frames);

  // Hands each complete chunk to emit(const uint8_t* bytes, size_t frames).
  // With flush, a last shorter chunk is handed over too.
  template <typename Emit>
  void drain(Emit&& emit, bool flush = false) {
    for (;;) {
      size_t frames = pendingFrames();
      if (frames == 0 || (frames < maxFrames_ && !flush)) break;
      size_t take = std::min(frames, maxFrames_);
      emit(buffer_.data() + start_, take);
      start_ += take * bytesPerFrame_;
    }
    compact();
  }

  size_t pendingFrames() const { return (buffer_.size() - start_) / bytesPerFrame_; }
  uint32_t sampleRate() const { return sampleRate_; }
  uint32_t bytesPerFrame() const { return bytesPerFrame_; }

 private:
  void compact();

  uint32_t sampleRate_;
  uint32_t bytesPerFrame_;
  size_t minFrames_;
  size_t maxFrames_;
  std::vector<uint8_t> buffer_;
  size_t start_ = 0;
};

}  // namespace earmark::engine
