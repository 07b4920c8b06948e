/*
 * Drives one run: the host fills a fresh setup through its callback, the output is opened, and
 * packets go from the inputs to one coder per output stream until a limit, a stop request, an
 * output error or the end of the inputs. The coders are then flushed and the trailer is written.
 * The engine state holds the callback for the whole run, the setup only while the host sets
 * options, and the stop flag that the packet loop polls. Coders are opened before the header,
 * flushed before the trailer, and destroyed before the output and inputs.
 */
#include "transcode_run.h"
#include "microseconds.h"

#include "audio_transcoder.h"
#include "engine_state.h"
#include "input_open.h"
#include "mulsrc_log.h"
#include "output_file.h"
#include "run_report.h"
#include "stream_copier.h"
#include "transcode_setup.h"
#include "video_transcoder.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/mathematics.h>
}

// runTranscode passes the reader's level to zq_log unconverted, so both must use the same number
// for errors; a mismatch stops the build.
static_assert(kMulsrcErrorLevel == ZQ_LOG_ERROR, "the reader logs errors at the error level");

namespace earmark::transcoder {

namespace {

using Clock = std::chrono::steady_clock;

// Clears the run's callback however the run ends.
struct RunScope {
  EngineState& state;
  ~RunScope() {
    state.setup = nullptr;
    state.callback = nullptr;
  }
};

class Transcode {
 public:
  Transcode(TranscodeSetup& setup, OutputFile& output, zq_host_callback callback, bool filterVideo)
      : setup_(setup), output_(output), callback_(callback) {
    if (filterVideo)
      filter_ = std::make_unique<HostVideoFilter>(callback, setup.generic.scalerFlags());
  }
  ~Transcode() {
    coders_.clear();  // before the output and inputs they refer to
    av_packet_free(&packet_);
  }

  // Stream set-up, header, packet loop, flushing and trailer. 0 for a normal
  // end; negative when any step failed, even when the trailer was written.
  int run();

 private:
  bool setUpStreams();
  void loop();
  int pickInput() const;
  void reportStatus();

  TranscodeSetup& setup_;
  OutputFile& output_;
  zq_host_callback callback_;
  std::unique_ptr<HostVideoFilter> filter_;
  // Owned here; consumers_ holds plain pointers to the same objects, so no coder may be removed
  // while packets are still being fed.
  std::vector<std::unique_ptr<StreamTranscoder>> coders_;
  std::vector<std::vector<std::vector<StreamTranscoder*>>> consumers_;  // [file][stream]
  std::vector<bool> inputEnded_;
  std::vector<int64_t> inputTimeUs_;  // last packet time per input, to interleave inputs
  AVPacket* packet_ = av_packet_alloc();
  StatusThrottle throttle_;
  bool outputFailed_ = false;  // an encoder, resampler or write step failed
};

bool Transcode::setUpStreams() {
  if (output_.plans.empty()) {
    std::fprintf(stderr, "Output file #0 does not contain any stream\n");
    return false;
  }
  consumers_.resize(setup_.inputs.size());
  for (size_t f = 0; f < setup_.inputs.size(); ++f)
    consumers_[f].resize(setup_.inputs[f].context->nb_streams);
  // Plan i describes output stream i, so one index walks both lists.
  for (size_t i = 0; i < output_.plans.size(); ++i) {
    const StreamPlan& plan = output_.plans[i];
    const InputFile& input = setup_.inputs[plan.file];
    AVStream* stream = output_.context->streams[i];
    std::unique_ptr<StreamTranscoder> coder;
    if (plan.copy)
      coder = std::make_unique<StreamCopier>(plan, input, output_.context, stream);
    else if (plan.type == AVMEDIA_TYPE_AUDIO)
      coder = std::make_unique<AudioTranscoder>(plan, input, output_.context, stream);
    else
      coder =
          std::make_unique<VideoTranscoder>(plan, input, output_.context, stream, filter_.get());
    // Opening a video coder fills in its stream's codec parameters and time base, which the header
    // needs, so this loop must finish before avformat_write_header.
    if (!coder->open(setup_)) return false;
    consumers_[plan.file][plan.stream].push_back(coder.get());
    coders_.push_back(std::move(coder));
  }
  AVDictionary* options = setup_.generic.formatOptions(AV_OPT_FLAG_ENCODING_PARAM);
  int err = avformat_write_header(output_.context, &options);
  // The muxer leaves the options it did not use in the dictionary, so it is freed on success and
  // failure alike.
  av_dict_free(&options);
  if (err < 0) {
    std::fprintf(stderr,
                 "Could not write header for output file #0 (incorrect codec parameters ?)\n");
    return false;
  }
  output_.headerWritten = true;
  return true;
}

// Picks the unfinished input that is furthest behind: with times 2000000 and 1500000 the second is
// read next. Ties go to the lower index, and -1 means all inputs have ended.
int Transcode::pickInput() const {
  int best = -1;
  for (size_t f = 0; f < inputEnded_.size(); ++f) {
    if (inputEnded_[f]) continue;
    if (best < 0 || inputTimeUs_[f] < inputTimeUs_[best]) best = static_cast<int>(f);
  }
  return best;
}

void Transcode::reportStatus() {
  bool hasVideo = false;
  int frames = 0;
  int64_t timeUs = 0;
  for (const auto& coder : coders_) {
    if (coder->type() == AVMEDIA_TYPE_VIDEO && !hasVideo) {
      hasVideo = true;
      frames = coder->framesWritten();
    }
    int64_t t = coder->outputTimeUs();
    // The slowest stream gives the reported time: 4.0 s of video and 3.5 s of audio show 3.5 s.
    // Streams still at zero are left out.
    if (t > 0 && (timeUs == 0 || t < timeUs)) timeUs = t;
  }
  AVIOContext* pb = output_.context->pb;
  int64_t size = 0;
  if (pb) {
    size = avio_size(pb);
    // An output that cannot be seeked has no size to ask for, so the write position stands in.
    if (size <= 0) size = avio_tell(pb);
  }
  std::string line = statusLine(hasVideo, frames, size, timeUs);
  // The text belongs to a local string and is valid only during this call.
  callback_(ZQ_CB_STATUS_LINE, reinterpret_cast<long>(line.c_str()));
}

void Transcode::loop() {
  EngineState& state = engineState();
  inputEnded_.assign(setup_.inputs.size(), false);
  for (size_t f = 0; f < consumers_.size(); ++f) {
    // An input that feeds no output stream is not read at all.
    bool feeds = false;
    for (const auto& streamConsumers : consumers_[f]) feeds = feeds || !streamConsumers.empty();
    inputEnded_[f] = !feeds;
  }
  // The lowest possible value puts an input ahead of all those with a known time until it delivers
  // its first timestamp.
  inputTimeUs_.assign(setup_.inputs.size(), INT64_MIN);
  throttle_.due(Clock::now());
  while (true) {
    // Checked once per packet read, so the file can pass the limit by what one packet, the flush
    // and the trailer add.
    if (setup_.fileSizeLimit > 0 && output_.context->pb &&
        avio_tell(output_.context->pb) >= setup_.fileSizeLimit)
      break;
    if (state.stopRequested.load()) break;  // ends like the size limit: flushed, trailer written
    bool allFinished = true;
    for (const auto& coder : coders_) allFinished = allFinished && coder->finished();
    if (allFinished) break;
    int f = pickInput();
    if (f < 0) break;
    InputFile& input = setup_.inputs[f];
    int err = av_read_frame(input.context, packet_);
    // Nothing has changed for pickInput, so the same input is tried again after the pause, once
    // the stop flag has been checked.
    if (err == AVERROR(EAGAIN)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    // End of file and other read errors end this input alone; the remaining inputs are still read.
    if (err < 0) {
      inputEnded_[f] = true;
      continue;
    }
    const int s = packet_->stream_index;
    // The table was sized at set-up, and a demuxer may add streams while reading, so the index is
    // checked before use.
    if (s < 0 || s >= static_cast<int>(consumers_[f].size()) || consumers_[f][s].empty()) {
      av_packet_unref(packet_);
      continue;
    }
    const AVStream* st = input.context->streams[s];
    // Decoding times rise in file order, while presentation times jump about when pictures are
    // reordered. A packet with neither leaves the input's last time in place.
    int64_t ts = packet_->dts != AV_NOPTS_VALUE ? packet_->dts : packet_->pts;
    if (ts != AV_NOPTS_VALUE)
      inputTimeUs_[f] = av_rescale_q(ts, st->time_base, kMicroseconds) + input.tsOffsetUs;
    int64_t dtsUs = inputTimeUs_[f] == INT64_MIN ? 0 : inputTimeUs_[f];
    AVIOContext* pb = input.context->pb;
    uint32_t percent =
        progressPercent(dtsUs, setup_.recordingTimeUs, input.context->duration, input.tsOffsetUs,
                        pb ? avio_tell(pb) : 0, pb ? avio_size(pb) : -1);
    callback_(ZQ_CB_PROGRESS, static_cast<long>(percent));
    bool endAfterError = false;
    for (StreamTranscoder* coder : consumers_[f][s]) {
      FeedResult r = coder->feed(packet_);
      if (r == FeedResult::kOk) continue;
      std::fprintf(stderr, "Error while decoding stream #%d.%d\n", f, s);
      // A decode error is only logged and the run goes on; an output error ends the loop, but
      // after the stream's other coders have had this packet.
      if (r == FeedResult::kOutputError) endAfterError = true;
    }
    av_packet_unref(packet_);
    if (throttle_.due(Clock::now())) reportStatus();
    if (endAfterError) {
      outputFailed_ = true;
      break;
    }
  }
}

int Transcode::run() {
  // No header was written in this case, so the trailer must not be written either.
  if (!setUpStreams()) return AVERROR(EINVAL);
  loop();
  // Every coder is flushed even when an earlier one fails, and decode errors here do not change
  // the result.
  for (const auto& coder : coders_)
    if (coder->flush() == FeedResult::kOutputError) outputFailed_ = true;
  // The trailer is written after a failure too: what was encoded stays readable.
  int err = av_write_trailer(output_.context);
  reportStatus();
  if (err < 0) return err;
  return outputFailed_ ? AVERROR(EIO) : 0;
}

}  // namespace

int runTranscode(zq_host_callback callback, const char* output) {
  EngineState& state = engineState();
  // Declared before the setup, so it is destroyed after it and covers the early returns too.
  RunScope scope{state};
  // A fresh setup is the reset of every option and option context.
  auto setup = std::make_unique<TranscodeSetup>();
  state.callback = callback;
  // The multi-source reader's error lines join the run's log.
  mulsrc_set_log_function([](int level, const char* line) { zq_log(level, "%s", line); });
  // Cleared before the host is first called, so a stop requested from inside the option callback
  // still counts.
  state.stopRequested.store(0);
  state.setup = setup.get();
  callback(ZQ_CB_SET_OPTIONS, 0);
  state.setup = nullptr;

  // From here on, a return before the output is open sends the host neither ZQ_CB_OUTPUT_READY nor
  // ZQ_CB_END.
  if (setup->refused) return -1;  // the rejected option was reported as an error line
  applyOutputStart(*setup);
  if (setup->inputs.empty()) {
    zq_log(ZQ_LOG_INFO, "no source file!\r\n");
    return -1;
  }
  std::unique_ptr<OutputFile> out = openOutputFile(*setup, output);
  if (!out) {
    zq_log(ZQ_LOG_INFO, "Failed Open Target file!\r\n");
    return -1;
  }
  callback(ZQ_CB_OUTPUT_READY, 0);
  bool filterVideo = callback(ZQ_CB_ASK_VIDEO_FILTER, 0) != 0;
  int result;
  {
    // The inner block destroys the coders while the output still exists; the output is then
    // released before the host hears of the end.
    Transcode transcode(*setup, *out, callback, filterVideo);
    result = transcode.run();
  }
  out.reset();
  callback(ZQ_CB_END, 0);
  return result;
}

}  // namespace earmark::transcoder
