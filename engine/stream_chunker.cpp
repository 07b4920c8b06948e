/*
 * Queues captured bytes and silence at the back of one buffer while the header's drain moves a
 * read offset over them; compact then gives back the consumed front.
 */
#include "stream_chunker.h"

#include <algorithm>
#include <cstring>

namespace earmark::engine {

// At 44100 Hz the limits are 882 and 1764 frames. The floors of 1 keep the division by the frame
// size valid and let each pass of drain advance.
StreamChunker::StreamChunker(uint32_t sampleRate, uint32_t bytesPerFrame)
    : sampleRate_(sampleRate ? sampleRate : 1),
      bytesPerFrame_(bytesPerFrame ? bytesPerFrame : 1),
      minFrames_(std::max<size_t>(1, size_t(sampleRate_) * kMinMillis / 1000)),
      maxFrames_(std::max<size_t>(1, size_t(sampleRate_) * kMaxMillis / 1000)) {}

void StreamChunker::append(const void* data, size_t bytes) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  buffer_.insert(buffer_.end(), p, p + bytes);
}

void StreamChunker::appendSilence(uint64_t frames) {
  buffer_.resize(buffer_.size() + size_t(frames) * bytesPerFrame_, 0);
}

void StreamChunker::compact() {
  // A partial frame at the end stays; consumed bytes go once they dominate.
  if (start_ == 0) return;
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  } else if (start_ >= buffer_.size() / 2) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }
}

}  // namespace earmark::engine
