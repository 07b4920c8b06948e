#include "audio_transcoder.h"

#include "audio_volume.h"
#include "ffmpeg.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

extern "C" {
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
}

namespace earmark::transcoder {

namespace {

// Picks the supported rate nearest to the wanted one from a zero-terminated list. A tie keeps the
// earlier entry: 46050 lies 1950 from both 44100 and 48000, so whichever is listed first wins.
int chooseSampleRate(const AVCodec* codec, int wanted) {
  if (!codec->supported_samplerates) return wanted;
  int best = codec->supported_samplerates[0];
  for (const int* r = codec->supported_samplerates; *r; ++r)
    if (std::abs(*r - wanted) < std::abs(best - wanted)) best = *r;
  return best;
}

// When the wanted format is not supported, the codec's first one is used and the resampler does
// the conversion.
AVSampleFormat chooseSampleFormat(const AVCodec* codec, AVSampleFormat wanted) {
  if (!codec->sample_fmts) return wanted;
  for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
    if (*f == wanted) return wanted;
  return codec->sample_fmts[0];
}

// Prefers the default layout for the channel count, then the first supported layout with that
// count, then the codec's first layout. The last choice can change the number of channels.
void chooseLayout(const AVCodec* codec, int channels, AVChannelLayout* out) {
  av_channel_layout_default(out, channels);
  if (!codec->ch_layouts || !codec->ch_layouts[0].nb_channels) return;
  for (const AVChannelLayout* l = codec->ch_layouts; l->nb_channels; ++l)
    if (!av_channel_layout_compare(l, out)) return;
  for (const AVChannelLayout* l = codec->ch_layouts; l->nb_channels; ++l) {
    if (l->nb_channels == channels) {
      av_channel_layout_copy(out, l);
      return;
    }
  }
  av_channel_layout_copy(out, &codec->ch_layouts[0]);
}

// A layout swresample can work with: unordered layouts become the default one.
void usableLayout(const AVChannelLayout* in, AVChannelLayout* out) {
  if (in->order == AV_CHANNEL_ORDER_UNSPEC || !av_channel_layout_check(in))
    av_channel_layout_default(out, in->nb_channels);
  else
    av_channel_layout_copy(out, in);
}

}  // namespace

// Also runs after a failed open, so members may still be null. The sample planes share one block
// held by converted_[0], which must go before the pointer array.
AudioTranscoder::~AudioTranscoder() {
  avcodec_free_context(&decoder_);
  avcodec_free_context(&encoder_);
  swr_free(&resampler_);
  av_channel_layout_uninit(&inLayout_);
  if (queue_) av_audio_fifo_free(queue_);
  av_frame_free(&decoded_);
  av_frame_free(&toEncode_);
  if (converted_) av_freep(&converted_[0]);
  av_freep(&converted_);
}

bool AudioTranscoder::open(const TranscodeSetup& setup) {
  decoder_ = openDecoder(setup);
  if (!decoder_) return false;
  const AVCodec* codec = plan_.encoder;
  encoder_ = codec ? avcodec_alloc_context3(codec) : nullptr;
  decoded_ = av_frame_alloc();
  toEncode_ = av_frame_alloc();
  if (!encoder_ || !decoded_ || !toEncode_) return encoderOpenFailed();
  int channels = setup.channels ? setup.channels : decoder_->ch_layout.nb_channels;
  int rate = setup.sampleRate ? setup.sampleRate : decoder_->sample_rate;
  encoder_->sample_rate = chooseSampleRate(codec, rate > 0 ? rate : 44100);
  encoder_->sample_fmt = chooseSampleFormat(codec, decoder_->sample_fmt);
  chooseLayout(codec, channels > 0 ? channels : 1, &encoder_->ch_layout);
  encoder_->time_base = AVRational{1, encoder_->sample_rate};
  encoder_->thread_count = setup.threads;
  if (setup.audioBitrate > 0) encoder_->bit_rate = setup.audioBitrate;
  if (output_->oformat->flags & AVFMT_GLOBALHEADER) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* options =
      setup.generic.codecOptions(AVMEDIA_TYPE_AUDIO, AV_OPT_FLAG_ENCODING_PARAM);
  // The table's bit rate wins over a generic "b" that "ab" also set.
  if (setup.audioBitrate > 0) av_dict_set_int(&options, "b", setup.audioBitrate, 0);
  int err = avcodec_open2(encoder_, codec, &options);
  av_dict_free(&options);
  if (err < 0) return encoderOpenFailed();
  avcodec_parameters_from_context(stream_->codecpar, encoder_);
  stream_->time_base = encoder_->time_base;
  frameSize_ =
      (encoder_->frame_size > 0 && !(codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE))
          ? encoder_->frame_size
          : 1024;
  queue_ =
      av_audio_fifo_alloc(encoder_->sample_fmt, encoder_->ch_layout.nb_channels, frameSize_ * 4);
  if (!queue_) return false;
  volume_ = setup.volume;
  int64_t offset = std::max<int64_t>(0, inputStartUs());
  startPts_ = av_rescale(offset, encoder_->sample_rate, AV_TIME_BASE);
  if (setup.recordingTimeUs != INT64_MAX)
    sampleLimit_ = av_rescale(setup.recordingTimeUs, encoder_->sample_rate, AV_TIME_BASE);
  if (input_.startTimeUs > 0) trimBeforeUs_ = offset;
  return true;
}

bool AudioTranscoder::fail(const char* line) {
  zq_log(ZQ_LOG_INFO, "%s", line);
  std::fputs(line, stderr);
  return false;
}

bool AudioTranscoder::prepareResampler(const AVFrame* frame) {
  if (resampler_ || passThrough_) {
    if (frame->sample_rate == inRate_ && frame->format == inFormat_ &&
        frame->ch_layout.nb_channels == inLayout_.nb_channels)
      return true;
    swr_free(&resampler_);  // the stream changed format mid-way
  }
  inRate_ = frame->sample_rate;
  inFormat_ = static_cast<AVSampleFormat>(frame->format);
  av_channel_layout_uninit(&inLayout_);
  usableLayout(&frame->ch_layout, &inLayout_);
  passThrough_ = inRate_ == encoder_->sample_rate && inFormat_ == encoder_->sample_fmt &&
                 !av_channel_layout_compare(&inLayout_, &encoder_->ch_layout);
  if (passThrough_) return true;
  int err = swr_alloc_set_opts2(&resampler_, &encoder_->ch_layout, encoder_->sample_fmt,
                                encoder_->sample_rate, &inLayout_, inFormat_, inRate_, 0, nullptr);
  if (err < 0 || swr_init(resampler_) < 0) {
    swr_free(&resampler_);
    char line[160];
    std::snprintf(
        line, sizeof line, "Can not resample %d channels @ %d Hz to %d channels @ %d Hz\n",
        inLayout_.nb_channels, inRate_, encoder_->ch_layout.nb_channels, encoder_->sample_rate);
    return fail(line);
  }
  return true;
}

bool AudioTranscoder::queueSamples(uint8_t** data, int samples, int64_t timeUs) {
  if (samples <= 0) return true;
  int channels = encoder_->ch_layout.nb_channels;
  bool planar = av_sample_fmt_is_planar(encoder_->sample_fmt);
  int bytesPerSample = av_get_bytes_per_sample(encoder_->sample_fmt) * (planar ? 1 : channels);
  applyVolume(data, planar ? channels : 1, planar ? samples : samples * channels,
              encoder_->sample_fmt, volume_);
  int skip = 0;
  if (trimBeforeUs_ != INT64_MIN && timeUs != AV_NOPTS_VALUE && timeUs < trimBeforeUs_) {
    skip = static_cast<int>(std::min<int64_t>(
        samples, av_rescale(trimBeforeUs_ - timeUs, encoder_->sample_rate, AV_TIME_BASE)));
  } else if (timeUs != AV_NOPTS_VALUE) {
    trimBeforeUs_ = INT64_MIN;  // past the start: no more trimming
  }
  int64_t room = sampleLimit_ - samplesQueued_;
  int count = static_cast<int>(std::min<int64_t>(samples - skip, room));
  if (count <= 0) {
    if (room <= 0) finished_ = true;
    return true;
  }
  uint8_t* planes[AV_NUM_DATA_POINTERS];
  for (int p = 0; p < (planar ? channels : 1) && p < AV_NUM_DATA_POINTERS; ++p)
    planes[p] = data[p] + skip * bytesPerSample;
  if (av_audio_fifo_write(queue_, reinterpret_cast<void**>(planes), count) < count)
    return fail("Audio encoding failed\n");
  samplesQueued_ += count;
  if (samplesQueued_ >= sampleLimit_) finished_ = true;
  return true;
}

bool AudioTranscoder::queueFrame(AVFrame* frame) {
  if (!prepareResampler(frame)) return false;
  int64_t timeUs = frame->pts != AV_NOPTS_VALUE ? inputTimeUs(frame->pts) : AV_NOPTS_VALUE;
  if (passThrough_) {
    if (volume_ != 256 && av_frame_make_writable(frame) < 0) return fail("Audio encoding failed\n");
    return queueSamples(frame->extended_data, frame->nb_samples, timeUs);
  }
  int needed = swr_get_out_samples(resampler_, frame->nb_samples);
  if (needed > convertedCapacity_) {
    if (converted_) av_freep(&converted_[0]);
    av_freep(&converted_);
    if (av_samples_alloc_array_and_samples(&converted_, nullptr, encoder_->ch_layout.nb_channels,
                                           needed, encoder_->sample_fmt, 0) < 0) {
      convertedCapacity_ = 0;
      return fail("Audio encoding failed\n");
    }
    convertedCapacity_ = needed;
  }
  int got = swr_convert(resampler_, converted_, convertedCapacity_,
                        const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
  if (got < 0) return fail("Audio encoding failed\n");
  return queueSamples(converted_, got, timeUs);
}

bool AudioTranscoder::encodeQueued(bool final) {
  while (av_audio_fifo_size(queue_) >= frameSize_ || (final && av_audio_fifo_size(queue_) > 0)) {
    int n = std::min(av_audio_fifo_size(queue_), frameSize_);
    bool shortFrame = n < frameSize_;
    bool padded =
        shortFrame && !(encoder_->codec->capabilities &
                        (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE));
    av_frame_unref(toEncode_);
    toEncode_->nb_samples = padded ? frameSize_ : n;
    toEncode_->format = encoder_->sample_fmt;
    toEncode_->sample_rate = encoder_->sample_rate;
    av_channel_layout_copy(&toEncode_->ch_layout, &encoder_->ch_layout);
    if (av_frame_get_buffer(toEncode_, 0) < 0) return fail("Audio encoding failed\n");
    if (padded)
      av_samples_set_silence(toEncode_->extended_data, 0, frameSize_,
                             encoder_->ch_layout.nb_channels, encoder_->sample_fmt);
    av_audio_fifo_read(queue_, reinterpret_cast<void**>(toEncode_->extended_data), n);
    toEncode_->pts = startPts_ + samplesWritten_;
    samplesWritten_ += toEncode_->nb_samples;
    if (!encodeAndMux(encoder_, toEncode_)) return fail("Audio encoding failed\n");
  }
  return true;
}

// Takes frames until the decoder wants more input or is drained; both are normal ends. After the
// limit, frames are still received but dropped, which keeps the decoder emptying.
FeedResult AudioTranscoder::receiveFrames() {
  while (true) {
    int err = avcodec_receive_frame(decoder_, decoded_);
    if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return FeedResult::kOk;
    if (err < 0) return FeedResult::kDecodeError;
    bool ok = finished_ || queueFrame(decoded_);
    av_frame_unref(decoded_);
    if (!ok || !encodeQueued(false)) return FeedResult::kOutputError;
  }
}

FeedResult AudioTranscoder::feed(const AVPacket* packet) {
  if (finished_) return FeedResult::kOk;
  return decode(decoder_, packet);
}

// Returns at once if open did not get as far as the queue. A decode error while draining does not
// stop the flush, so audio already queued is still written.
FeedResult AudioTranscoder::flush() {
  if (!decoder_ || !encoder_ || !queue_) return FeedResult::kOk;
  if (decode(decoder_, nullptr) == FeedResult::kOutputError) return FeedResult::kOutputError;
  if (resampler_ && !finished_) {
    // What the resampler still holds.
    int got;
    // Null input makes the resampler hand out its tail, piece by piece until it returns zero. The
    // tail has no timestamp, so it is not trimmed at the start, but the sample limit still
    // applies.
    while ((got = swr_convert(resampler_, converted_, convertedCapacity_, nullptr, 0)) > 0)
      if (!queueSamples(converted_, got, AV_NOPTS_VALUE)) return FeedResult::kOutputError;
  }
  // The null frame drains the encoder, which takes no more frames afterwards, so the queue must be
  // emptied first.
  if (!encodeQueued(true) || !encodeAndMux(encoder_, nullptr)) return FeedResult::kOutputError;
  return FeedResult::kOk;
}

}  // namespace earmark::transcoder
