/*
 * Lets the host edit decoded pictures in place as tightly packed 24-bit pixels. A frame already in
 * that shape is handed over directly; any other is converted into a private buffer, shown to the
 * host and converted back into the same frame. The converters and the buffer are kept from one
 * frame to the next.
 */
#include "host_video_filter.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

namespace earmark::transcoder {

HostVideoFilter::HostVideoFilter(zq_host_callback callback, int scalerFlags)
    : callback_(callback), scalerFlags_(scalerFlags) {}

HostVideoFilter::~HostVideoFilter() {
  sws_freeContext(toBgr_);
  sws_freeContext(fromBgr_);
  av_free(bgr_);
}

bool HostVideoFilter::apply(AVFrame* frame, int64_t ptsUs) {
  if (!callback_ || av_frame_make_writable(frame) < 0) return false;
  const int w = frame->width, h = frame->height;
  // Padded rows take the converting path too: at width 50 a line size of 160 is not the 150 bytes
  // per row the host is promised.
  const bool packed = frame->format == AV_PIX_FMT_BGR24 && frame->linesize[0] == w * 3;
  if (!packed && (w != width_ || h != height_ || frame->format != format_)) {
    // Made on the first frame, again only when the picture changes.
    sws_freeContext(toBgr_);
    sws_freeContext(fromBgr_);
    av_freep(&bgr_);
    auto format = static_cast<AVPixelFormat>(frame->format);
    toBgr_ = sws_getContext(w, h, format, w, h, AV_PIX_FMT_BGR24, scalerFlags_, nullptr, nullptr,
                            nullptr);
    fromBgr_ = sws_getContext(w, h, AV_PIX_FMT_BGR24, w, h, format, scalerFlags_, nullptr, nullptr,
                              nullptr);
    bgr_ = static_cast<uint8_t*>(av_malloc(static_cast<size_t>(w) * h * 3));
    width_ = w;
    height_ = h;
    format_ = frame->format;
    if (!toBgr_ || !fromBgr_ || !bgr_) {
      // A zero width matches no real picture, so the next frame to be converted tries the setup
      // again.
      width_ = 0;
      return false;
    }
  }
  zq_video_frame record{};
  record.data = packed ? frame->data[0] : bgr_;
  record.size = w * h * 3;
  record.width = w;
  record.height = h;
  record.pts_us = ptsUs;
  uint8_t* bgrPlanes[4] = {record.data, nullptr, nullptr, nullptr};
  int bgrStrides[4] = {w * 3, 0, 0, 0};
  if (!packed) sws_scale(toBgr_, frame->data, frame->linesize, 0, h, bgrPlanes, bgrStrides);
  // The record lives on the stack and bgr_ is reused for later pictures, so the host must not keep
  // either pointer.
  callback_(ZQ_CB_VIDEO_FRAME, reinterpret_cast<long>(&record));
  if (!packed) sws_scale(fromBgr_, bgrPlanes, bgrStrides, 0, h, frame->data, frame->linesize);
  return true;
}

}  // namespace earmark::transcoder
