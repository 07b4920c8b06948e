/*
 * Finds the size fields of a WAV or AIFF header once, then patches them in place as the data
 * grows. locate() walks the chunks and stores the field offsets, byte order and frame size;
 * update() and wholeFrames() rely on these, so locate() must have succeeded first.
 */
#include "header_sizes.h"

#include <unistd.h>

#include <cstring>
#include <vector>

namespace earmark::encoder {
namespace {

// Headers the muxers write are a few hundred bytes; metadata may add some.
constexpr size_t kHeaderBytes = 64 * 1024;

uint32_t read32(const unsigned char* p, bool big) {
  return big ? (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3])
             : (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
}

uint16_t read16(const unsigned char* p, bool big) {
  return big ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
}

// A value beyond 32 bits is held at 0xFFFFFFFF instead of wrapping to a small size.
bool write32(int fd, uint64_t offset, uint64_t value, bool big) {
  const uint32_t v = value > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(value);
  unsigned char b[4];
  for (int i = 0; i < 4; ++i) b[big ? 3 - i : i] = static_cast<unsigned char>(v >> (8 * i));
  return pwrite(fd, b, 4, off_t(offset)) == 4;
}

}  // namespace

bool HeaderSizes::locate(int fd) {
  std::vector<unsigned char> h(kHeaderBytes);
  ssize_t n = pread(fd, h.data(), h.size(), 0);
  if (n < 12) return false;
  const size_t size = size_t(n);
  if (std::memcmp(h.data(), "RIFF", 4) == 0 && std::memcmp(h.data() + 8, "WAVE", 4) == 0) {
    bigEndian_ = false;
  } else if (std::memcmp(h.data(), "FORM", 4) == 0 && (std::memcmp(h.data() + 8, "AIFF", 4) == 0 ||
                                                       std::memcmp(h.data() + 8, "AIFC", 4) == 0)) {
    bigEndian_ = true;
  } else {
    return false;
  }
  const char* dataTag = bigEndian_ ? "SSND" : "data";
  for (size_t at = 12; at + 8 <= size;) {
    const unsigned char* chunk = h.data() + at;
    const uint32_t length = read32(chunk + 4, bigEndian_);
    if (std::memcmp(chunk, dataTag, 4) == 0) {
      dataSizeAt_ = at + 4;
      ssndExtra_ = bigEndian_ ? 8 : 0;
      // With a 16-byte fmt chunk, "data" sits at 36, its size at 40 and the samples at 44.
      dataStart_ = at + 8 + ssndExtra_;
      // wholeFrames() and update() divide by the frame size, so zero must not pass.
      return blockAlign_ > 0;
    }
    if (!bigEndian_ && std::memcmp(chunk, "fmt ", 4) == 0 && at + 8 + 14 <= size) {
      blockAlign_ = read16(chunk + 8 + 12, false);
    } else if (!bigEndian_ && std::memcmp(chunk, "fact", 4) == 0) {
      framesAt_ = at + 8;
    } else if (bigEndian_ && std::memcmp(chunk, "COMM", 4) == 0 && at + 8 + 8 <= size) {
      const uint16_t channels = read16(chunk + 8, true);
      const uint16_t bits = read16(chunk + 8 + 6, true);
      // Sample sizes round up to whole bytes: two channels of 12 bits make a frame of 4 bytes.
      blockAlign_ = uint32_t(channels) * ((bits + 7u) / 8u);
      framesAt_ = at + 8 + 2;
    }
    // Chunks are padded to an even length and the pad byte is not counted: length 5 advances by
    // 14. The 64-bit sum keeps a huge length from wrapping back into the buffer.
    at += 8 + uint64_t(length) + (length & 1u);
  }
  return false;
}

uint64_t HeaderSizes::wholeFrames(uint64_t fileSize) const {
  if (fileSize <= dataStart_) return dataStart_;
  const uint64_t data = fileSize - dataStart_;
  // With data starting at 44 and 4-byte frames, a file of 1051 bytes has 1007 data bytes; the odd
  // 3 are dropped, giving 1048.
  return dataStart_ + data - data % blockAlign_;
}

bool HeaderSizes::update(int fd, uint64_t fileSize) const {
  const uint64_t end = wholeFrames(fileSize);
  const uint64_t data = end - dataStart_;
  // The outer size leaves out its own 8-byte chunk header: an end of 1048 is stored as 1040.
  bool ok = write32(fd, 4, end - 8, bigEndian_);
  // ok comes last so that this field is still written when the previous write failed.
  ok = write32(fd, dataSizeAt_, data + ssndExtra_, bigEndian_) && ok;
  if (framesAt_) ok = write32(fd, framesAt_, data / blockAlign_, bigEndian_) && ok;
  return ok;
}

}  // namespace earmark::encoder
