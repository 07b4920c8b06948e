// A byte stream behind a custom input URL, with the protocol's own results:
// read gives the bytes read, 0 at the end of data, negative on error or past
// the end; seek gives the new position or a negative number.
#pragma once

#include <cstdint>

namespace earmark::transcoder {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual int read(uint8_t* buffer, int size) = 0;
  // True once read has nothing more to give (a -1 from read then means the end).
  virtual bool atEnd() const = 0;
  virtual bool seekable() const = 0;
  virtual int64_t seek(int64_t position,
                       int whence) = 0;  // whence: SEEK_SET/CUR/END or AVSEEK_SIZE
};

}  // namespace earmark::transcoder
