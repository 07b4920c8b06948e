// An audio output stream: decode, convert to the encoder's format with
// libswresample, apply the volume, cut to "ss" and "t", queue and encode in
// the encoder's frame size. Output times count the samples written.
#pragma once

#include "stream_transcoder.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
}

struct SwrContext;

namespace earmark::transcoder {

class AudioTranscoder final : public StreamTranscoder {
 public:
  using StreamTranscoder::StreamTranscoder;
  ~AudioTranscoder() override;

  bool open(const TranscodeSetup& setup) override;
  FeedResult feed(const AVPacket* packet) override;
  FeedResult flush() override;

 private:
  FeedResult receiveFrames() override;
  bool queueFrame(AVFrame* frame);
  bool prepareResampler(const AVFrame* frame);
  bool queueSamples(uint8_t** data, int samples, int64_t timeUs);
  bool encodeQueued(bool final);
  bool fail(const char* line);

  AVCodecContext* decoder_ = nullptr;
  AVCodecContext* encoder_ = nullptr;
  SwrContext* resampler_ = nullptr;
  bool passThrough_ = false;  // the decoder already gives the encoder's format
  int inRate_ = 0;
  AVSampleFormat inFormat_ = AV_SAMPLE_FMT_NONE;
  AVChannelLayout inLayout_{};
  AVAudioFifo* queue_ = nullptr;
  AVFrame* decoded_ = nullptr;
  AVFrame* toEncode_ = nullptr;
  uint8_t** converted_ = nullptr;
  int convertedCapacity_ = 0;
  int frameSize_ = 0;
  int volume_ = 256;
  int64_t startPts_ = 0;              // first output sample ("itsoffset")
  int64_t samplesWritten_ = 0;        // samples handed to the encoder
  int64_t samplesQueued_ = 0;         // samples accepted into the queue, all told
  int64_t sampleLimit_ = INT64_MAX;   // "t" in samples
  int64_t trimBeforeUs_ = INT64_MIN;  // "ss": samples before this time are dropped
};

}  // namespace earmark::transcoder
