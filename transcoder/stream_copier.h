// An output stream copied from its input stream ("copy" as the codec name):
// packets are only retimed onto the output's time line.
#pragma once

#include "stream_transcoder.h"

namespace earmark::transcoder {

class StreamCopier final : public StreamTranscoder {
 public:
  using StreamTranscoder::StreamTranscoder;

  bool open(const TranscodeSetup& setup) override;
  FeedResult feed(const AVPacket* packet) override;
  FeedResult flush() override { return FeedResult::kOk; }

 private:
  int64_t endUs_ = INT64_MAX;
  int64_t startUs_ = INT64_MIN;
};

}  // namespace earmark::transcoder
