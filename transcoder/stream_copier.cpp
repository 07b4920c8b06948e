/*
 * Passes packets of one input stream to the muxer without decoding them. Opening copies the codec
 * parameters and fixes the time window; feeding then drops packets outside it and shifts the rest
 * by the input's offset. The window is compared in microseconds on the output's time line, the
 * shift is made in stream ticks.
 */
#include "stream_copier.h"
#include "microseconds.h"

#include <cstdio>

extern "C" {
#include <libavutil/mathematics.h>
}

namespace earmark::transcoder {

bool StreamCopier::open(const TranscodeSetup& setup) {
  if (avcodec_parameters_copy(stream_->codecpar, inStream_->codecpar) < 0) return false;
  // The input container's tag may mean something else in the output container.
  stream_->codecpar->codec_tag = 0;
  stream_->time_base = inStream_->time_base;
  stream_->avg_frame_rate = inStream_->avg_frame_rate;
  stream_->sample_aspect_ratio = inStream_->sample_aspect_ratio;
  if (setup.recordingTimeUs != INT64_MAX) endUs_ = setup.recordingTimeUs;
  if (input_.startTimeUs > 0) startUs_ = inputStartUs();
  return true;
}

FeedResult StreamCopier::feed(const AVPacket* in) {
  if (finished_) return FeedResult::kOk;
  // A packet with neither time skips the window test and is copied.
  int64_t ts = in->pts != AV_NOPTS_VALUE ? in->pts : in->dts;
  if (ts != AV_NOPTS_VALUE) {
    int64_t timeUs = inputTimeUs(ts);
    if (timeUs >= endUs_) {
      finished_ = true;
      return FeedResult::kOk;
    }
    if (timeUs < startUs_) return FeedResult::kOk;
  }
  // The caller's packet is const, so the times are changed on a reference of our own.
  AVPacket* out = packet_;
  if (av_packet_ref(out, in) < 0) return FeedResult::kOutputError;
  // An offset of 0.5 s is 45000 ticks in a 1/90000 time base.
  int64_t offset = av_rescale_q(input_.tsOffsetUs, kMicroseconds, inStream_->time_base);
  if (out->pts != AV_NOPTS_VALUE) out->pts += offset;
  if (out->dts != AV_NOPTS_VALUE) out->dts += offset;
  av_packet_rescale_ts(out, inStream_->time_base, stream_->time_base);
  // The byte position refers to the input file and means nothing in the output.
  out->pos = -1;
  if (!writePacket(out)) {
    av_packet_unref(out);
    std::fprintf(stderr, "Error while writing output stream #0.%d\n", stream_->index);
    return FeedResult::kOutputError;
  }
  if (plan_.type == AVMEDIA_TYPE_VIDEO) ++frames_;
  return FeedResult::kOk;
}

}  // namespace earmark::transcoder
