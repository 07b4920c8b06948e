// Inputs of our own URL schemes ("zqcat:", "zqmem:"), read by FFmpeg through a
// custom AVIOContext over a ByteSource.
#pragma once

#include "byte_source.h"
#include "ffmpeg.h"

#include <memory>

struct AVIOContext;

namespace earmark::transcoder {

class CustomInput {
 public:
  ~CustomInput();
  CustomInput(const CustomInput&) = delete;
  CustomInput& operator=(const CustomInput&) = delete;

  // True when `url` is one of our schemes.
  static bool handles(const char* url);
  // Opens the source behind `url` for reading; null with *error set on failure.
  static std::unique_ptr<CustomInput> open(const char* url, zq_host_callback callback, int* error);

  AVIOContext* io() const { return io_; }

 private:
  explicit CustomInput(std::unique_ptr<ByteSource> source);

  std::unique_ptr<ByteSource> source_;
  AVIOContext* io_ = nullptr;
};

}  // namespace earmark::transcoder
