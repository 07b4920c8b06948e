// "zqcat:PATH*PATH*...": several files read one after the other as one stream.
#pragma once

#include "byte_source.h"

#include <vector>

namespace earmark::transcoder {

class FileConcat final : public ByteSource {
 public:
  FileConcat() = default;
  ~FileConcat() override;
  FileConcat(const FileConcat&) = delete;
  FileConcat& operator=(const FileConcat&) = delete;

  // Opens every path of the URL (the "zqcat:" prefix is optional) with FFmpeg's
  // AVIO_FLAG_* `flags`. 0, or AVERROR(ENOENT) when a path cannot be opened
  // (the files already opened are closed again).
  int open(const char* url, int flags);
  int read(uint8_t* buffer, int size) override;
  bool atEnd() const override { return current_ >= static_cast<int>(fds_.size()); }
  bool seekable() const override { return true; }
  int64_t seek(int64_t position, int whence) override;
  // Closes the files; the bitwise or of the close results.
  int close();

 private:
  int64_t sizeBefore(int file) const;
  int64_t seekFromStart(int64_t position);

  int current_ = 0;
  std::vector<int> fds_;
  std::vector<int64_t> sizes_;
};

}  // namespace earmark::transcoder
