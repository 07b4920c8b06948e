/*
 * Holds the steps that output streams share: opening a decoder, pushing packets through it,
 * encoding frames and muxing the result. A derived class feeds packets to decode, which calls back
 * its receiveFrames; encodeAndMux sends a frame on to the encoder and writePacket hands the
 * packets to the muxer. One packet object is reused for the output, and each write also moves the
 * output time that progress is measured by.
 */
#include "stream_transcoder.h"
#include "microseconds.h"

#include <cstdio>

extern "C" {
#include <libavutil/mathematics.h>
}

namespace earmark::transcoder {

StreamTranscoder::StreamTranscoder(const StreamPlan& plan, const InputFile& input,
                                   AVFormatContext* output, AVStream* stream)
    : plan_(plan),
      input_(input),
      inStream_(input.context->streams[plan.stream]),
      output_(output),
      stream_(stream),
      packet_(av_packet_alloc()) {}

StreamTranscoder::~StreamTranscoder() { av_packet_free(&packet_); }

int64_t StreamTranscoder::inputTimeUs(int64_t ts) const {
  return av_rescale_q(ts, inStream_->time_base, kMicroseconds) + input_.tsOffsetUs;
}

int64_t StreamTranscoder::inputStartUs() const {
  int64_t start = input_.context->start_time != AV_NOPTS_VALUE ? input_.context->start_time : 0;
  return input_.tsOffsetUs + input_.startTimeUs + start;
}

// Only ever moves forward, since reordered video packets reach the muxer with presentation times
// that go back and forth.
void StreamTranscoder::noteMuxed(int64_t endUs) {
  if (endUs > outputTimeUs_) outputTimeUs_ = endUs;
}

AVCodecContext* StreamTranscoder::openDecoder(const TranscodeSetup& setup) {
  const AVCodec* codec = avcodec_find_decoder(inStream_->codecpar->codec_id);
  if (!codec) {
    std::fprintf(stderr, "Decoder (codec id %d) not found for input stream #%d.%d\n",
                 inStream_->codecpar->codec_id, plan_.file, plan_.stream);
    return nullptr;
  }
  AVCodecContext* decoder = avcodec_alloc_context3(codec);
  if (!decoder) return nullptr;
  avcodec_parameters_to_context(decoder, inStream_->codecpar);
  decoder->pkt_timebase = inStream_->time_base;
  decoder->thread_count = setup.threads;
  AVDictionary* options = setup.generic.codecOptions(plan_.type, AV_OPT_FLAG_DECODING_PARAM);
  int err = avcodec_open2(decoder, codec, &options);
  // avcodec_open2 leaves the options it did not use in the dictionary, which still belongs to us;
  // they are dropped without a message.
  av_dict_free(&options);
  if (err < 0) {
    std::fprintf(stderr, "Error while opening decoder for input stream #%d.%d\n", plan_.file,
                 plan_.stream);
    // This also sets the pointer to null, so the return below reports the failure.
    avcodec_free_context(&decoder);
  }
  return decoder;
}

bool StreamTranscoder::encoderOpenFailed() const {
  std::fprintf(stderr,
               "Error while opening encoder for output stream #0.%d - maybe incorrect parameters "
               "such as bit_rate, "
               "rate, width or height\n",
               stream_->index);
  return false;
}

FeedResult StreamTranscoder::decode(AVCodecContext* decoder, const AVPacket* packet) {
  int err = avcodec_send_packet(decoder, packet);
  // Frames are taken even if the send failed, because a full decoder accepts nothing more until
  // they are.
  FeedResult received = receiveFrames();
  if (err == AVERROR(EAGAIN) && received != FeedResult::kOutputError) {
    // The decoder held frames back; now that they are taken it takes the packet.
    err = avcodec_send_packet(decoder, packet);
    FeedResult more = receiveFrames();
    if (more != FeedResult::kOk) received = more;
  }
  if (received != FeedResult::kOk) return received;
  // End of file only means that the decoder was already drained, so it does not count as a bad
  // packet.
  return err < 0 && err != AVERROR_EOF ? FeedResult::kDecodeError : FeedResult::kOk;
}

bool StreamTranscoder::writePacket(AVPacket* packet) {
  packet->stream_index = stream_->index;
  // Worked out before the write, which takes over the packet and leaves it blank. With pts 1024,
  // duration 1024 and a 1/48000 time base the end is 42667 µs. A packet without pts leaves the
  // output time alone.
  int64_t end = packet->pts != AV_NOPTS_VALUE ? packet->pts + packet->duration : AV_NOPTS_VALUE;
  if (end != AV_NOPTS_VALUE) noteMuxed(av_rescale_q(end, stream_->time_base, kMicroseconds));
  return av_interleaved_write_frame(output_, packet) >= 0;
}

bool StreamTranscoder::encodeAndMux(AVCodecContext* encoder, AVFrame* frame) {
  int err = avcodec_send_frame(encoder, frame);
  // A repeated flush gives end of file, which is tolerated.
  if (err < 0 && err != AVERROR_EOF) return false;
  while (true) {
    err = avcodec_receive_packet(encoder, packet_);
    // Either the encoder wants another frame or its flush is complete; both are success.
    if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return true;
    if (err < 0) return false;
    // The muxer may choose another time base for the stream when the header is written, so it is
    // read afresh for each packet.
    av_packet_rescale_ts(packet_, encoder->time_base, stream_->time_base);
    if (!writePacket(packet_)) {
      av_packet_unref(packet_);
      return false;
    }
  }
}

}  // namespace earmark::transcoder
