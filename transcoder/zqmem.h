// "zqmem:NAME": a forward-only byte stream supplied by the host through the
// functions it hands over for ZQ_CB_ZQMEM_FUNCTIONS.
#pragma once

#include "byte_source.h"
#include "ffmpeg.h"

namespace earmark::transcoder {

class ZqMemStream final : public ByteSource {
 public:
  ZqMemStream() = default;
  ~ZqMemStream() override;
  ZqMemStream(const ZqMemStream&) = delete;
  ZqMemStream& operator=(const ZqMemStream&) = delete;

  // Asks `callback` for the host's functions and opens the name after the
  // "zqmem:" prefix with them. 0, or -1 when there is no callback, the host
  // gives no functions or its open gives no handle.
  int open(zq_host_callback callback, const char* url, int flags);
  int read(uint8_t* buffer, int size) override;
  bool atEnd() const override { return false; }
  bool seekable() const override { return false; }
  int64_t seek(int64_t, int) override { return -1; }
  int close();

 private:
  zq_mem_functions functions_{};
  intptr_t handle_ = 0;
};

}  // namespace earmark::transcoder
