/*
 * Turns the packets of one video stream into encoded pictures at a fixed output frame rate.
 * Decoded pictures pass one at a time through the start and end limits, the host filter, the
 * mapping of time to frame number and, where needed, the scaler, before they reach the encoder.
 * The last frame number and the finished flag carry over between packets. Flushing empties the
 * decoder first, because its delayed pictures still have to go into the encoder.
 */
#include "video_transcoder.h"
#include "microseconds.h"

#include "ffmpeg.h"

#include <cstdio>

extern "C" {
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace earmark::transcoder {

namespace {

// Takes the first usable rate from the option, the stream's average rate, its base rate and
// finally 25, then moves to the nearest one the encoder lists, if it lists any. The reduction
// keeps both terms within 65535, so 30000/1001 passes unchanged.
AVRational chooseFrameRate(const TranscodeSetup& setup, const AVStream* in, const AVCodec* codec) {
  AVRational rate = setup.frameRate;
  if (rate.num <= 0 || rate.den <= 0) rate = in->avg_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) rate = in->r_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) rate = AVRational{25, 1};
  if (codec->supported_framerates)
    rate = codec->supported_framerates[av_find_nearest_q_idx(rate, codec->supported_framerates)];
  // Keep the time base within what MPEG-4 style encoders accept.
  av_reduce(&rate.num, &rate.den, rate.num, rate.den, 65535);
  return rate;
}

// Keeps the decoder's format when the encoder takes it or publishes no list, which avoids a
// conversion; otherwise the closest listed format is used.
AVPixelFormat choosePixelFormat(const AVCodec* codec, AVPixelFormat wanted) {
  if (!codec->pix_fmts) return wanted;
  for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f)
    if (*f == wanted) return wanted;
  return avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, wanted, 0, nullptr);
}

}  // namespace

VideoTranscoder::VideoTranscoder(const StreamPlan& plan, const InputFile& input,
                                 AVFormatContext* output, AVStream* stream, HostVideoFilter* filter)
    : StreamTranscoder(plan, input, output, stream), filter_(filter) {}

// open can fail half-way; these calls all accept members that are still null.
VideoTranscoder::~VideoTranscoder() {
  avcodec_free_context(&decoder_);
  avcodec_free_context(&encoder_);
  sws_freeContext(scaler_);
  av_frame_free(&decoded_);
  av_frame_free(&scaled_);
}

bool VideoTranscoder::open(const TranscodeSetup& setup) {
  decoder_ = openDecoder(setup);
  if (!decoder_) return false;
  const AVCodec* codec = plan_.encoder;
  encoder_ = codec ? avcodec_alloc_context3(codec) : nullptr;
  decoded_ = av_frame_alloc();
  scaled_ = av_frame_alloc();
  if (!encoder_ || !decoded_ || !scaled_) return encoderOpenFailed();
  encoder_->width = setup.frameWidth ? setup.frameWidth : decoder_->width;
  encoder_->height = setup.frameHeight ? setup.frameHeight : decoder_->height;
  encoder_->pix_fmt = choosePixelFormat(codec, decoder_->pix_fmt);
  encoder_->sample_aspect_ratio = decoder_->sample_aspect_ratio;
  encoder_->framerate = chooseFrameRate(setup, inStream_, codec);
  // One tick is one output picture: at 25 pictures a second the time base is 1/25, and timestamps
  // become frame numbers.
  encoder_->time_base = av_inv_q(encoder_->framerate);
  encoder_->thread_count = setup.threads;
  if (setup.videoBitrate > 0) encoder_->bit_rate = setup.videoBitrate;
  // Such containers keep the codec headers in the file header instead of in the packets.
  if (output_->oformat->flags & AVFMT_GLOBALHEADER) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* options =
      setup.generic.codecOptions(AVMEDIA_TYPE_VIDEO, AV_OPT_FLAG_ENCODING_PARAM);
  // Replaces a "b" among the generic options, which avcodec_open2 would otherwise apply over the
  // bit_rate set above.
  if (setup.videoBitrate > 0) av_dict_set_int(&options, "b", setup.videoBitrate, 0);
  int err = avcodec_open2(encoder_, codec, &options);
  av_dict_free(&options);
  if (err < 0) return encoderOpenFailed();
  // Copied only after opening, since the encoder may produce its header data while it opens.
  avcodec_parameters_from_context(stream_->codecpar, encoder_);
  stream_->time_base = encoder_->time_base;
  stream_->avg_frame_rate = encoder_->framerate;
  stream_->sample_aspect_ratio = encoder_->sample_aspect_ratio;

  scalerFlags_ = setup.generic.scalerFlags();
  if (setup.recordingTimeUs != INT64_MAX) endUs_ = setup.recordingTimeUs;
  if (input_.startTimeUs > 0) startUs_ = inputStartUs();
  return true;
}

// Returns true for a dropped picture as well; false means the filter, scaler or encoder failed,
// and receiveFrames turns that into an output error.
bool VideoTranscoder::encodePicture(AVFrame* frame) {
  int64_t ts =
      frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
  int64_t timeUs = ts != AV_NOPTS_VALUE ? inputTimeUs(ts) : AV_NOPTS_VALUE;
  if (timeUs != AV_NOPTS_VALUE && timeUs < startUs_) return true;
  // The end is exclusive: with a limit of 10 s, a picture at 10000000 is already out. Pictures
  // without a time skip both limit checks.
  if (timeUs != AV_NOPTS_VALUE && timeUs >= endUs_) {
    finished_ = true;
    return true;
  }
  // The host sees the picture's time in its input, without the input's offset.
  if (filter_ && !filter_->apply(frame, timeUs != AV_NOPTS_VALUE ? timeUs - input_.tsOffsetUs : 0))
    return false;
  int64_t pts =
      timeUs != AV_NOPTS_VALUE
          ? av_rescale_q_rnd(timeUs, kMicroseconds, encoder_->time_base,
                             static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX))
          : lastPts_ + 1;
  // At 25 pictures a second, input times of 0, 20000, 40000 and 60000 µs round to frames 0, 1, 1
  // and 2, so the third is dropped. Gaps are not filled, and the filter has already seen a picture
  // dropped here.
  if (lastPts_ != INT64_MIN && pts <= lastPts_) return true;  // late or repeated: dropped
  lastPts_ = pts;

  AVFrame* picture = frame;
  // Compared for each picture, because the size or format of a stream can change midway.
  if (frame->width != encoder_->width || frame->height != encoder_->height ||
      frame->format != encoder_->pix_fmt) {
    scaler_ = sws_getCachedContext(scaler_, frame->width, frame->height,
                                   static_cast<AVPixelFormat>(frame->format), encoder_->width,
                                   encoder_->height, encoder_->pix_fmt, scalerFlags_, nullptr,
                                   nullptr, nullptr);
    // The encoder may still hold a reference to the previous picture, so each one gets a new
    // buffer rather than overwriting the old.
    av_frame_unref(scaled_);
    scaled_->width = encoder_->width;
    scaled_->height = encoder_->height;
    scaled_->format = encoder_->pix_fmt;
    if (!scaler_ || av_frame_get_buffer(scaled_, 0) < 0) return false;
    sws_scale(scaler_, frame->data, frame->linesize, 0, frame->height, scaled_->data,
              scaled_->linesize);
    picture = scaled_;
  }
  picture->pts = pts;
  // Clears the type decoded from the input, which would otherwise ask the encoder for the same
  // kind of picture.
  picture->pict_type = AV_PICTURE_TYPE_NONE;
  if (!encodeAndMux(encoder_, picture)) return false;
  ++frames_;
  return true;
}

FeedResult VideoTranscoder::receiveFrames() {
  while (true) {
    int err = avcodec_receive_frame(decoder_, decoded_);
    if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return FeedResult::kOk;
    if (err < 0) return FeedResult::kDecodeError;
    // Once finished, pictures are still taken out of the decoder but thrown away.
    bool ok = finished_ || encodePicture(decoded_);
    av_frame_unref(decoded_);
    if (!ok) {
      // Fatal to the tool; here the run ends and the host is told.
      zq_log(ZQ_LOG_ERROR, "Video encoding failed\r\n");
      std::fputs("Video encoding failed\n", stderr);
      return FeedResult::kOutputError;
    }
  }
}

FeedResult VideoTranscoder::feed(const AVPacket* packet) {
  if (finished_) return FeedResult::kOk;
  return decode(decoder_, packet);
}

FeedResult VideoTranscoder::flush() {
  // Covers a coder whose open did not get as far as creating both contexts.
  if (!decoder_ || !encoder_) return FeedResult::kOk;
  // A decode error is passed over so that the encoder is still drained; receiveFrames has already
  // logged an encoding failure.
  if (decode(decoder_, nullptr) == FeedResult::kOutputError) return FeedResult::kOutputError;
  if (!encodeAndMux(encoder_, nullptr)) {
    zq_log(ZQ_LOG_ERROR, "Video encoding failed\r\n");
    return FeedResult::kOutputError;
  }
  return FeedResult::kOk;
}

}  // namespace earmark::transcoder
