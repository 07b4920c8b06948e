// Keeps the size fields of a WAV or AIFF header in step with the data written
// so far. FFmpeg's muxers write those sizes only in the trailer, so a file
// whose writer died has sizes of 0 or 0xFFFFFFFF and many readers refuse it;
// after each flush the writer calls update() and the header matches the data.
//
// The fields are found by walking the chunks the muxer wrote (RIFF: fmt, fact,
// data; FORM: COMM, SSND) and written with pwrite on a descriptor of its own,
// so the muxer's buffered I/O position is never moved.
#pragma once

#include <cstdint>

namespace earmark::encoder {

class HeaderSizes {
 public:
  // Reads the header on fd (the file as written up to the start of the data).
  // False when it is neither a RIFF/WAVE nor a FORM/AIFF(C) header with its
  // data chunk, or no size field can be placed.
  bool locate(int fd);
  // Writes the sizes for a file whose data ends at fileSize (cut down to whole
  // sample frames). False when a write failed.
  bool update(int fd, uint64_t fileSize) const;
  // Where the sample data starts, and the bytes of one sample frame.
  uint64_t dataStart() const { return dataStart_; }
  uint32_t blockAlign() const { return blockAlign_; }
  // The size of a file whose data is cut back to whole frames.
  uint64_t wholeFrames(uint64_t fileSize) const;

 private:
  bool bigEndian_ = false;   // FORM (AIFF) rather than RIFF
  uint64_t dataStart_ = 0;   // first byte of sample data
  uint64_t dataSizeAt_ = 0;  // the data chunk's size field
  uint64_t framesAt_ = 0;    // COMM's frame count or fact's sample count; 0 = none
  uint32_t blockAlign_ = 1;
  uint32_t ssndExtra_ = 0;  // SSND counts its offset and block-size words
};

}  // namespace earmark::encoder
