// One output stream of a run and the input stream that feeds it: decode,
// convert, encode and hand the packets to the muxer (or copy them as they are).
#pragma once

#include "transcode_setup.h"

#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace earmark::transcoder {

enum class FeedResult {
  kOk,
  kDecodeError,  // the packet is dropped and the run goes on
  kOutputError,  // the output failed (already reported): the loop ends
};

// What feeds an output stream, chosen when the output is opened.
struct StreamPlan {
  int file = 0;
  int stream = 0;
  AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
  const AVCodec* encoder = nullptr;  // null with copy false: no usable encoder
  bool copy = false;
};

class StreamTranscoder {
 public:
  StreamTranscoder(const StreamPlan& plan, const InputFile& input, AVFormatContext* output,
                   AVStream* stream);
  virtual ~StreamTranscoder();
  StreamTranscoder(const StreamTranscoder&) = delete;
  StreamTranscoder& operator=(const StreamTranscoder&) = delete;

  // Opens the decoder and encoder and sets the output stream's parameters;
  // false after printing the reason (before the header is written).
  virtual bool open(const TranscodeSetup& setup) = 0;
  // One packet of the input stream, its timestamps still in the input's time base.
  virtual FeedResult feed(const AVPacket* packet) = 0;
  // Drains decoder and encoder at the end of the run.
  virtual FeedResult flush() = 0;

  int inputFile() const { return plan_.file; }
  int inputStream() const { return plan_.stream; }
  AVMediaType type() const { return plan_.type; }
  int outputIndex() const { return stream_->index; }
  // The end of what was muxed so far, in microseconds.
  int64_t outputTimeUs() const { return outputTimeUs_; }
  int framesWritten() const { return frames_; }
  // True once the recording time is reached: later packets are not needed.
  bool finished() const { return finished_; }

 protected:
  // Sends `frame` (null: flush) to the encoder and muxes what comes out.
  bool encodeAndMux(AVCodecContext* encoder, AVFrame* frame);
  // Opens the decoder of the input stream with the generic decoding options.
  AVCodecContext* openDecoder(const TranscodeSetup& setup);
  // Prints the tool's message for an encoder that cannot be opened; false.
  bool encoderOpenFailed() const;
  // Sends `packet` (null: drain) to `decoder` and takes every frame it gives.
  FeedResult decode(AVCodecContext* decoder, const AVPacket* packet);
  // Takes the decoder's frames until it wants more input.
  virtual FeedResult receiveFrames() { return FeedResult::kOk; }
  // The input stream's time of `ts` (its own time base) on the output's time
  // line, in microseconds: the input's timestamp offset applied.
  int64_t inputTimeUs(int64_t ts) const;
  // Where the input's requested start ("ss", else its own start) lands on the
  // output's time line: the "itsoffset" it was opened with.
  int64_t inputStartUs() const;
  void noteMuxed(int64_t endUs);
  bool writePacket(AVPacket* packet);

  StreamPlan plan_;
  const InputFile& input_;
  AVStream* inStream_;
  AVFormatContext* output_;
  AVStream* stream_;
  AVPacket* packet_ = nullptr;  // encoder output
  int64_t outputTimeUs_ = 0;
  int frames_ = 0;
  bool finished_ = false;
};

}  // namespace earmark::transcoder
