// The host's video filter: each decoded picture is shown to the host as packed
// BGR24 (ZQ_CB_VIDEO_FRAME), which may change it in place, and converted back.
#pragma once

#include "ffmpeg.h"

#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
}

struct SwsContext;

namespace earmark::transcoder {

class HostVideoFilter {
 public:
  HostVideoFilter(zq_host_callback callback, int scalerFlags);
  ~HostVideoFilter();
  HostVideoFilter(const HostVideoFilter&) = delete;
  HostVideoFilter& operator=(const HostVideoFilter&) = delete;

  // Hands `frame` (made writable here) to the host; false when it cannot be converted.
  bool apply(AVFrame* frame, int64_t ptsUs);

 private:
  zq_host_callback callback_;
  int scalerFlags_;
  SwsContext* toBgr_ = nullptr;
  SwsContext* fromBgr_ = nullptr;
  uint8_t* bgr_ = nullptr;
  int width_ = 0, height_ = 0, format_ = -1;
};

}  // namespace earmark::transcoder
