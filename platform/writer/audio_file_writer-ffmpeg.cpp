/*
 * Encodes PCM into an audio file with FFmpeg, keeping what is already on disk usable while
 * recording goes on. write() sends samples through a resampler into a FIFO, which is cut into
 * encoder frames whose packets go straight to the muxer; a flush follows when enough time or audio
 * has passed. openOutput() must succeed before anything else, and finish() drains each stage in
 * the same order. headerWritten_ tells whether the file is open for packets: a failed write clears
 * it after recording the reason, and later calls return that reason. safeSize_ is the length a
 * failed file is cut back to.
 */
#include "audio_file_writer.h"

#include "AudioTypes.h"
#include "encoder_alias.h"
#include "file_tags.h"
#include "header_sizes.h"
#include "mp4_faststart.h"
#include "streamFormat.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace earmark::encoder {
namespace {

using Clock = std::chrono::steady_clock;

// Flushes come a little more often than the 0.5 s promised, so that a flush
// that waits for the next write still keeps the promise.
constexpr auto kFlushInterval = std::chrono::milliseconds(400);
// Encoded audio counts as well as the clock, so input arriving faster than real time is flushed
// too: at 48 kHz a flush is due after 19200 samples.
constexpr double kFlushAudioSeconds = 0.4;

std::string averror(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {0};
  av_strerror(code, text, sizeof text);
  return text;
}

// FFmpeg's codes for system errors are negated errno values.
int errnoOf(int averr) { return (averr < 0 && averr > -4096) ? -averr : 0; }

// A dot before the last slash belongs to a directory, so "/a.b/take" has no extension, while
// "/a/Take.M4R" gives "m4r".
std::string lowerExtension(const std::string& file) {
  size_t slash = file.find_last_of('/'), dot = file.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = file.substr(dot + 1);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// Muxers for extensions no FFmpeg muxer claims.
struct ExtensionMuxer {
  const char* extension;
  const char* muxer;
};
constexpr ExtensionMuxer kExtensionMuxers[] = {
    {"m4r", "ipod"},  // ringtones are MP4 audio files
};

// The file's name decides before the format setting does: first the table above, then FFmpeg's own
// extension match, and only then s.format. Null when none of them fits.
const AVOutputFormat* chooseMuxer(const OutputSettings& s) {
  const std::string ext = lowerExtension(s.file);
  for (const ExtensionMuxer& m : kExtensionMuxers)
    if (ext == m.extension) return av_guess_format(m.muxer, nullptr, nullptr);
  if (const AVOutputFormat* f = av_guess_format(nullptr, s.file.c_str(), nullptr)) return f;
  if (const AVOutputFormat* f = av_guess_format(s.format.c_str(), nullptr, nullptr)) return f;
  // The format may be an extension and not a muxer's name: "m4a" names no muxer, but "x.m4a" finds
  // the one that claims it.
  std::string fromFormat = "x." + s.format;
  return av_guess_format(nullptr, fromFormat.c_str(), nullptr);
}

// Takes the first of the preferred formats the encoder lists, float before 16-bit, and otherwise
// the encoder's own first choice. An encoder without a list is given planar float.
AVSampleFormat chooseSampleFormat(const AVCodec* codec) {
  if (!codec->sample_fmts) return AV_SAMPLE_FMT_FLTP;
  const AVSampleFormat preferred[] = {AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_S16P,
                                      AV_SAMPLE_FMT_S16};
  for (AVSampleFormat want : preferred)
    for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
      if (*f == want) return want;
  return codec->sample_fmts[0];
}

// An exact match wins, otherwise the nearest rate; on a tie the one listed first stays. Wanting
// 96000 from 48000, 44100 and 32000 gives 48000. The list ends with a 0, and an encoder without
// one takes the wanted rate as it is.
int chooseSampleRate(const AVCodec* codec, int wanted) {
  if (!codec->supported_samplerates) return wanted;
  int best = codec->supported_samplerates[0];
  for (const int* r = codec->supported_samplerates; *r; ++r) {
    if (*r == wanted) return wanted;
    if (std::abs(*r - wanted) < std::abs(best - wanted)) best = *r;
  }
  return best;
}

class FfmpegAudioFileWriter final : public AudioFileWriter {
 public:
  ~FfmpegAudioFileWriter() override { release(); }

  // May return false with some members already made; the destructor frees them through release(),
  // so the failure paths here need no cleanup of their own.
  bool openOutput(const OutputSettings& s, std::string* error) {
    const char* encoderName = zq_encoder_alias(s.codec.c_str());
    const AVCodec* codec = encoderName ? avcodec_find_encoder_by_name(encoderName) : nullptr;
    if (!codec) return fail(error, "no encoder named \"" + s.codec + "\"");
    const AVOutputFormat* muxer = chooseMuxer(s);
    if (!muxer)
      return fail(error, "no muxer for \"" + s.file + "\" or format \"" + s.format + "\"");
    int rc = avformat_alloc_output_context2(&output_, muxer, nullptr, s.file.c_str());
    if (rc < 0 || !output_) return fail(error, "cannot set up the output: " + averror(rc));
    stream_ = avformat_new_stream(output_, nullptr);
    encoder_ = avcodec_alloc_context3(codec);
    if (!stream_ || !encoder_) return fail(error, "out of memory");

    encoder_->sample_fmt = chooseSampleFormat(codec);
    encoder_->sample_rate = chooseSampleRate(codec, s.sampleRate > 0 ? s.sampleRate : 44100);
    av_channel_layout_default(&encoder_->ch_layout, s.channels > 0 ? s.channels : 2);
    if (s.bitRate > 0) encoder_->bit_rate = s.bitRate;
    // One tick is one sample, which lets encodeFrame() use the running sample count as the
    // timestamp.
    encoder_->time_base = AVRational{1, encoder_->sample_rate};
    encoder_->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
    // Such containers keep the codec's setup data in their header and not in the packets. The
    // encoder has to know before avcodec_open2(), which produces that data.
    if (output_->oformat->flags & AVFMT_GLOBALHEADER)
      encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((rc = avcodec_open2(encoder_, codec, nullptr)) < 0)
      return fail(error,
                  "cannot open the encoder " + std::string(codec->name) + ": " + averror(rc));
    if ((rc = avcodec_parameters_from_context(stream_->codecpar, encoder_)) < 0)
      return fail(error, "encoder parameters: " + averror(rc));
    stream_->time_base = encoder_->time_base;

    // MP4 tags wait for the finishing pass; the others go into the header.
    fragmented_ = writesFragmented(output_->oformat);
    tags_ = s.tags;
    // Stays -1 when there is no cover. The cover's stream has to exist before the header is
    // written, and its one packet can only follow the header.
    int coverStream = -1;
    if (!fragmented_ && muxerTakesTags(output_->oformat)) {
      setTagMetadata(output_, s.tags);
      if (muxerTakesCover(output_->oformat)) coverStream = addCoverStream(output_, s.tags);
    }

    file_ = s.file;
    // Muxers with AVFMT_NOFILE do their own I/O: output_->pb stays null and fileFd_ stays -1, so
    // flushing, cutting back and size patching are skipped for them.
    if (!(output_->oformat->flags & AVFMT_NOFILE)) {
      if ((rc = avio_open(&output_->pb, s.file.c_str(), AVIO_FLAG_WRITE)) < 0)
        return ioFail(error, "cannot open \"" + s.file + "\" for writing: " + averror(rc), rc);
      // A second descriptor for the header sizes and for cutting back.
      fileFd_ = ::open(s.file.c_str(), O_RDWR | O_CLOEXEC);
    }
    if (fragmented_) removeInterruptedPasses(s.file);
    AVDictionary* options = nullptr;
    if (fragmented_) setFragmentedOptions(&options);
    rc = avformat_write_header(output_, &options);
    // avformat_write_header() leaves the options it did not use in the dictionary, so it is freed
    // whether the call worked or not.
    av_dict_free(&options);
    if (rc < 0) return ioFail(error, "cannot write the file header: " + averror(rc), rc);
    headerWritten_ = true;
    if (coverStream >= 0 && (rc = writeCoverPacket(output_, coverStream, s.tags)) < 0)
      return ioFail(error, "cannot write the cover: " + averror(rc), rc);
    // Sets safeSize_ for the first time, so that a failure before the next good flush cuts the
    // file back to this point and not to 0 bytes.
    if (!flushOutput(error)) return false;
    if (fileFd_ >= 0 && sizes_.locate(fileFd_)) {
      patchSizes_ = true;
      sizes_.update(fileFd_, safeSize_);
    }

    // PCM encoders, for example, report a frame_size of 0 and take any number of samples; for
    // these, 1024 below is just a convenient block size.
    variableFrames_ =
        (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) || encoder_->frame_size <= 0;
    smallLastFrame_ = variableFrames_ || (codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME);
    frameSize_ = encoder_->frame_size > 0 ? encoder_->frame_size : 1024;
    // Four frames is a starting size, not a limit: av_audio_fifo_write() enlarges the queue when
    // needed.
    fifo_ =
        av_audio_fifo_alloc(encoder_->sample_fmt, encoder_->ch_layout.nb_channels, frameSize_ * 4);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!fifo_ || !frame_ || !packet_) return fail(error, "out of memory");
    return true;
  }

  bool write(const AudioStreamBasicDescription& f, const void* data, size_t bytes,
             std::string* error) override {
    if (!headerWritten_) return fail(error, failure_.empty() ? "the output is not open" : failure_);
    const FfmpegSampleInput input = ffmpegSampleInput(f);
    const AVSampleFormat in =
        input.sampleFormat ? av_get_sample_fmt(input.sampleFormat) : AV_SAMPLE_FMT_NONE;
    const int channels = int(f.mChannelsPerFrame);
    const int rate = int(f.mSampleRate);
    // The zero check on mBytesPerFrame also guards the division below.
    if (in == AV_SAMPLE_FMT_NONE || channels <= 0 || rate <= 0 || f.mBytesPerFrame == 0)
      return fail(error, "unsupported sample format");
    if (!resampler_ || in != inFormat_ || channels != inChannels_ || rate != inRate_) {
      // What the old resampler still holds must reach the FIFO before samples of the new format
      // do, or the end of the old input would be lost when it is replaced.
      if (resampler_ && !drainResampler(error)) return false;
      if (!setUpResampler(in, channels, rate, error)) return false;
    }
    // Whole frames only: 4098 bytes at 4 bytes a frame give 1024 frames, and the last 2 bytes are
    // left out.
    const int frames = int(bytes / f.mBytesPerFrame);
    if (frames <= 0) return true;
    const uint8_t* samples = static_cast<const uint8_t*>(data);
    if (input.flipSign) {  // signed 8-bit as FFmpeg's unsigned 8-bit
      const size_t count = size_t(frames) * f.mBytesPerFrame;
      signFlipped_.resize(count);
      // Flipping the top bit adds 128: silence 0x00 becomes 0x80, the lowest value 0x80 becomes
      // 0x00 and the highest 0x7F becomes 0xFF. The work is done in a copy, since the caller's
      // data is const.
      for (size_t i = 0; i < count; ++i) signFlipped_[i] = samples[i] ^ 0x80;
      samples = signFlipped_.data();
    }
    const uint8_t* planes[1] = {samples};
    return convert(planes, frames, error) && encodeWhole(error) && flushIfDue(error);
  }

  bool flushIfDue(std::string* error) override {
    if (!headerWritten_) return fail(error, failure_.empty() ? "the output is not open" : failure_);
    const bool audioDue =
        samplesEncoded_ - samplesAtFlush_ >= int64_t(kFlushAudioSeconds * encoder_->sample_rate);
    if (!audioDue && Clock::now() - lastFlush_ < kFlushInterval) return true;
    return flushOutput(error);
  }

  // Drains from the front to the back: the resampler's tail, the whole frames, the short rest,
  // then a null frame that makes the encoder give up its delayed packets. If a stage fails without
  // the file having been cut back, the trailer is still written and the file closed, but the
  // result is false and the first error is the one reported.
  bool finish(std::string* error) override {
    if (!headerWritten_) return fail(error, failure_.empty() ? "the output is not open" : failure_);
    bool ok = !resampler_ || drainResampler(error);
    ok = ok && encodeWhole(error);
    int left = fifo_ ? av_audio_fifo_size(fifo_) : 0;
    if (ok && left > 0) ok = encodeFrame(left, error);
    ok = ok && sendAndWrite(nullptr, error);
    if (!headerWritten_) return false;  // a write failed and the file is already cut back
    int rc = av_write_trailer(output_);
    // Cleared even if the trailer failed, so release() does not write a second one and later calls
    // are refused.
    headerWritten_ = false;
    if (ok && rc < 0) ok = ioFail(error, "cannot write the trailer: " + averror(rc), rc);
    if (!(output_->oformat->flags & AVFMT_NOFILE)) {
      // Closing writes out the last buffered bytes, so a full disk may show up only here.
      int closed = avio_closep(&output_->pb);
      if (ok && closed < 0)
        ok = ioFail(error, "cannot write to the file: " + averror(closed), closed);
    }
    closeFileFd();
    if (!ok) return false;
    // Runs only when both the muxer's I/O context and the second descriptor are closed.
    if (fragmented_) {
      std::string why;
      int code = 0;
      if (!rewriteAsStandardMp4(file_, output_->oformat, tags_, &why, &code)) {
        errno_ = code;
        return fail(error, why + " (the fragmented recording is kept)");
      }
    }
    return true;
  }

  int errorNumber() const override { return errno_; }

  double encodedSeconds() const override {
    return encoder_ ? double(samplesEncoded_) / encoder_->sample_rate : 0.0;
  }

 private:
  static bool fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
  }

  // errno_ becomes 0 when FFmpeg reports an error of its own and not one of the system's.
  bool ioFail(std::string* error, const std::string& text, int averr) {
    errno_ = errnoOf(averr);
    return fail(error, text);
  }

  void closeFileFd() {
    if (fileFd_ >= 0) ::close(fileFd_);
    fileFd_ = -1;
  }

  // Pushes what the muxer and the I/O buffer hold into the file, then checks
  // the I/O context's error (the flush itself reports nothing).
  bool flushOutput(std::string* error) {
    // Both marks restart before the attempt, so the next interval counts from here.
    lastFlush_ = Clock::now();
    samplesAtFlush_ = samplesEncoded_;
    AVIOContext* pb = output_->pb;
    if (!pb) return true;
    int rc = av_write_frame(output_, nullptr);  // muxers that buffer (MP4 fragments) write out
    avio_flush(pb);
    if (rc >= 0 && pb->error < 0) rc = pb->error;
    if (rc < 0) return writeFailed(error, rc);
    // Reached only after a flush without error, so safeSize_ never covers bytes whose writing
    // failed.
    safeSize_ = uint64_t(avio_tell(pb));
    // The header is rewritten only if the file has grown since the last patch.
    if (patchSizes_ && safeSize_ != patchedSize_) {
      if (!sizes_.update(fileFd_, safeSize_)) return writeFailed(error, AVERROR(errno));
      patchedSize_ = safeSize_;
    }
    return true;
  }

  // A write failed: the file is closed and cut back to what the last good
  // flush wrote (whole frames, whole fragments), its header sizes to match.
  bool writeFailed(std::string* error, int averr) {
    errno_ = errnoOf(averr);
    // FFmpeg's own error codes carry no errno; EIO keeps the number from reading as "no error".
    if (!errno_) errno_ = EIO;
    failure_ = "cannot write to \"" + file_ + "\": " + std::strerror(errno_);
    if (headerWritten_) {
      // Cleared first, so that neither finish() nor release() adds a trailer to the file cut back
      // below.
      headerWritten_ = false;
      // Closed before the cut: closing tries to write the buffered bytes once more, and after
      // ftruncate() they would land past the good end.
      if (output_->pb) avio_closep(&output_->pb);
      if (fileFd_ >= 0) {
        if (ftruncate(fileFd_, off_t(safeSize_)) == 0 && patchSizes_)
          sizes_.update(fileFd_, safeSize_);
        closeFileFd();
      }
    }
    return fail(error, failure_);
  }

  bool setUpResampler(AVSampleFormat in, int channels, int rate, std::string* error) {
    swr_free(&resampler_);
    AVChannelLayout inLayout;
    // The input gives only a channel count, so FFmpeg's usual layout for it is assumed, stereo for
    // 2.
    av_channel_layout_default(&inLayout, channels);
    int rc = swr_alloc_set_opts2(&resampler_, &encoder_->ch_layout, encoder_->sample_fmt,
                                 encoder_->sample_rate, &inLayout, in, rate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    if (rc < 0 || (rc = swr_init(resampler_)) < 0) {
      swr_free(&resampler_);
      return fail(error, "cannot set up the resampler: " + averror(rc));
    }
    // Remembered only on success. After a failure resampler_ is null, so the next write() tries
    // the setup again.
    inFormat_ = in;
    inChannels_ = channels;
    inRate_ = rate;
    return true;
  }

  // Converts frames (null input: what the resampler still holds) into the FIFO.
  bool convert(const uint8_t** input, int frames, std::string* error) {
    // An upper bound that includes samples still held from earlier calls, so swr_convert() has
    // room for all it can produce.
    int room = swr_get_out_samples(resampler_, frames);
    // Nothing can come out, as when draining a resampler that holds nothing.
    if (room <= 0) return true;
    uint8_t** out = nullptr;
    int rc = av_samples_alloc_array_and_samples(&out, nullptr, encoder_->ch_layout.nb_channels,
                                                room, encoder_->sample_fmt, 0);
    if (rc < 0) return fail(error, "out of memory");
    int produced = swr_convert(resampler_, out, room, input, input ? frames : 0);
    bool ok = produced >= 0;
    if (ok && produced > 0)
      ok = av_audio_fifo_write(fifo_, reinterpret_cast<void**>(out), produced) == produced;
    // Two allocations: the samples of all planes are one block starting at out[0], and the array
    // of plane pointers is another.
    av_freep(&out[0]);
    av_freep(&out);
    return ok ? true : fail(error, "conversion failed");
  }

  bool drainResampler(std::string* error) { return convert(nullptr, 0, error); }

  // Less than a frame stays queued for the next write() or for finish(): 2500 samples with frames
  // of 1024 make two frames and leave 452.
  bool encodeWhole(std::string* error) {
    while (av_audio_fifo_size(fifo_) >= frameSize_)
      if (!encodeFrame(frameSize_, error)) return false;
    return true;
  }

  bool encodeFrame(int samples, std::string* error) {
    av_frame_unref(frame_);
    // A short last frame is padded with silence for encoders that need whole frames.
    const int size = (samples < frameSize_ && !smallLastFrame_) ? frameSize_ : samples;
    // av_frame_get_buffer() sizes the planes from the sample count, format and layout, so these
    // are set before it.
    frame_->nb_samples = size;
    frame_->format = encoder_->sample_fmt;
    frame_->sample_rate = encoder_->sample_rate;
    av_channel_layout_copy(&frame_->ch_layout, &encoder_->ch_layout);
    if (av_frame_get_buffer(frame_, 0) < 0) return fail(error, "out of memory");
    // The whole frame is silenced first and the read below overwrites its start: 300 samples left
    // for a frame of 1024 end in 724 silent ones.
    if (size > samples)
      av_samples_set_silence(frame_->data, 0, size, encoder_->ch_layout.nb_channels,
                             encoder_->sample_fmt);
    if (av_audio_fifo_read(fifo_, reinterpret_cast<void**>(frame_->data), samples) != samples)
      return fail(error, "sample queue failed");
    frame_->pts = samplesEncoded_;
    // Counts real samples, not the padding, so encodedSeconds() gives the length of the audio.
    // Padding occurs only in the last frame, so no later timestamp is affected.
    samplesEncoded_ += samples;
    return sendAndWrite(frame_, error);
  }

  // Sends one frame and then takes out all packets that are ready, so the encoder has room for the
  // next frame. A null frame starts the final drain; AVERROR_EOF for it means the drain had
  // already begun and is no error.
  bool sendAndWrite(AVFrame* frame, std::string* error) {
    int rc = avcodec_send_frame(encoder_, frame);
    if (rc < 0 && !(frame == nullptr && rc == AVERROR_EOF))
      return fail(error, "encoding failed: " + averror(rc));
    for (;;) {
      rc = avcodec_receive_packet(encoder_, packet_);
      // EAGAIN means the encoder wants more input, EOF that the drain is complete; one frame may
      // well yield no packet.
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
      if (rc < 0) return fail(error, "encoding failed: " + averror(rc));
      // The muxer may have changed the stream's time base while writing the header. From 1/48000
      // to 1/1000, a timestamp of 1024 becomes 21.
      av_packet_rescale_ts(packet_, encoder_->time_base, stream_->time_base);
      packet_->stream_index = stream_->index;
      // One stream: packets come in order and need no interleaving queue.
      rc = av_write_frame(output_, packet_);
      // av_write_frame() leaves the packet with the caller, so it is released on success and
      // failure alike, before the error is looked at.
      av_packet_unref(packet_);
      if (rc < 0) return writeFailed(error, rc);
    }
  }

  // Also serves a writer dropped without finish(): the trailer is written, but samples still
  // queued in the FIFO or the encoder are not encoded and the MP4 finishing pass does not run. The
  // I/O context is closed here because avformat_free_context() does not close it.
  void release() {
    if (output_) {
      if (headerWritten_) av_write_trailer(output_);
      if (!(output_->oformat->flags & AVFMT_NOFILE) && output_->pb) avio_closep(&output_->pb);
      avformat_free_context(output_);
      output_ = nullptr;
    }
    avcodec_free_context(&encoder_);
    swr_free(&resampler_);
    if (fifo_) av_audio_fifo_free(fifo_);
    fifo_ = nullptr;
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    closeFileFd();
  }

  AVFormatContext* output_ = nullptr;
  // Owned by output_ and freed with it.
  AVStream* stream_ = nullptr;
  AVCodecContext* encoder_ = nullptr;
  SwrContext* resampler_ = nullptr;
  AVAudioFifo* fifo_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVSampleFormat inFormat_ = AV_SAMPLE_FMT_NONE;
  std::vector<uint8_t> signFlipped_;  // signed 8-bit input, sign bit flipped
  int inChannels_ = 0;
  int inRate_ = 0;
  int frameSize_ = 1024;
  bool variableFrames_ = false;
  bool smallLastFrame_ = false;
  bool headerWritten_ = false;
  // Per channel, at the encoder's rate, which can differ from the input's.
  int64_t samplesEncoded_ = 0;

  std::string file_;
  FileTags tags_;  // for the MP4 finishing pass
  int fileFd_ = -1;
  bool fragmented_ = false;
  bool patchSizes_ = false;
  HeaderSizes sizes_;
  uint64_t safeSize_ = 0;     // file size at the last good flush
  uint64_t patchedSize_ = 0;  // the size the header last got
  Clock::time_point lastFlush_ = Clock::now();
  int64_t samplesAtFlush_ = 0;
  int errno_ = 0;
  // Set by writeFailed() and returned by later calls, so the cause is not replaced by "the output
  // is not open".
  std::string failure_;
};

}  // namespace

// *ioErrno is touched only on failure, and is 0 when the cause was no system error, such as an
// unknown encoder. The half-open writer is destroyed on return.
std::unique_ptr<AudioFileWriter> AudioFileWriter::open(const OutputSettings& settings,
                                                       std::string* error, int* ioErrno) {
  auto writer = std::make_unique<FfmpegAudioFileWriter>();
  if (!writer->openOutput(settings, error)) {
    if (ioErrno) *ioErrno = writer->errorNumber();
    return nullptr;
  }
  return writer;
}

}  // namespace earmark::encoder
