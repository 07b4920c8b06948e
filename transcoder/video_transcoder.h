// A video output stream: decode, show the picture to the host filter when it
// asked for it, scale to the encoder's size and pixel format, encode at the
// output frame rate (late or repeated pictures are dropped).
#pragma once

#include "host_video_filter.h"
#include "stream_transcoder.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace earmark::transcoder {

class VideoTranscoder final : public StreamTranscoder {
 public:
  // `filter` is null unless the host asked to filter video.
  VideoTranscoder(const StreamPlan& plan, const InputFile& input, AVFormatContext* output,
                  AVStream* stream, HostVideoFilter* filter);
  ~VideoTranscoder() override;

  bool open(const TranscodeSetup& setup) override;
  FeedResult feed(const AVPacket* packet) override;
  FeedResult flush() override;

 private:
  FeedResult receiveFrames() override;
  bool encodePicture(AVFrame* frame);

  HostVideoFilter* filter_;
  AVCodecContext* decoder_ = nullptr;
  AVCodecContext* encoder_ = nullptr;
  SwsContext* scaler_ = nullptr;
  int scalerFlags_ = SWS_BICUBIC;
  AVFrame* decoded_ = nullptr;
  AVFrame* scaled_ = nullptr;
  int64_t lastPts_ = INT64_MIN;
  int64_t endUs_ = INT64_MAX;    // "t" on the output time line
  int64_t startUs_ = INT64_MIN;  // "ss": earlier pictures are dropped
};

}  // namespace earmark::transcoder
