/*
 * Opens the inputs of a run and places each on the output's time line. An input is built in a
 * local object and moved into the setup as the last step, so every early return releases what was
 * opened so far. The time offset is worked out once when the input is opened, and again if a start
 * position turns up after the last input.
 */
#include "input_open.h"

#include "custom_input.h"
#include "engine_state.h"

#include <cstdio>
#include <utility>

extern "C" {
#include <libavutil/error.h>
}

namespace earmark::transcoder {

InputFile::InputFile() = default;
InputFile::InputFile(InputFile&& other) noexcept { *this = std::move(other); }
InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this == &other) return *this;
  // The old context may still use the old custom I/O, so it is closed before customIo is replaced
  // below.
  avformat_close_input(&context);
  // The source is left with a null context, so its destructor does not close the one taken over
  // here.
  context = std::exchange(other.context, nullptr);
  customIo = std::move(other.customIo);
  tsOffsetUs = other.tsOffsetUs;
  startTimeUs = other.startTimeUs;
  return *this;
}
InputFile::~InputFile() {
  // The format context refers to the custom I/O context: close it first.
  avformat_close_input(&context);
  customIo.reset();
}

namespace {

void printError(const char* url, int err) {
  char text[AV_ERROR_MAX_STRING_SIZE];
  av_strerror(err, text, sizeof text);
  std::fprintf(stderr, "%s: %s\n", url, text);
}

int64_t originOf(const InputFile& input) {
  return input.context->start_time != AV_NOPTS_VALUE ? input.context->start_time : 0;
}

// Starts `input` at `start` (µs from its own start): seeks there, and sets its
// timestamp offset so that this start lands at `itsoffset` on the output.
void startAt(InputFile& input, int64_t itsoffset, int64_t start) {
  // Files need not begin at zero: with an origin of 1,400,000 and a start of 10,000,000 the seek
  // goes to 11,400,000. An offset of 0 then gives tsOffsetUs = -11,400,000, which puts that
  // position at 0 on the output.
  int64_t timestamp = start + originOf(input);
  if (start != 0 && av_seek_frame(input.context, -1, timestamp, AVSEEK_FLAG_BACKWARD) < 0)
    std::fprintf(stderr, "%s: could not seek to position %0.3f\n", input.context->url,
                 timestamp / 1e6);
  input.tsOffsetUs = itsoffset - timestamp;
  input.startTimeUs = start;
}

}  // namespace

void openInputFile(TranscodeSetup& setup, const char* url) {
  // The per-input options are copied and cleared before the first check, so an input that is
  // refused uses them up as well.
  const AVInputFormat* format = setup.forcedInput;
  int64_t startTime = setup.startTimeUs;
  int64_t tsOffset = setup.inputTsOffsetUs;
  // An "f" before the input was meant for it, not for the output as well.
  setup.forcedInput = nullptr;
  setup.forcedOutput = nullptr;
  setup.startTimeUs = 0;
  setup.inputTsOffsetUs = 0;

  if (static_cast<int>(setup.inputs.size()) >= TranscodeSetup::kMaxFiles) {
    std::fprintf(stderr, "Too many input files\n");
    return;
  }
  InputFile input;
  input.context = avformat_alloc_context();
  if (!input.context) return;
  if (CustomInput::handles(url)) {
    int err = 0;
    input.customIo = CustomInput::open(url, engineState().callback, &err);
    if (!input.customIo) {
      printError(url, err);
      return;
    }
    input.context->pb = input.customIo->io();
    // With this flag FFmpeg leaves pb alone when it closes the context; customIo stays its owner.
    input.context->flags |= AVFMT_FLAG_CUSTOM_IO;
  }
  AVDictionary* options = setup.generic.formatOptions(AV_OPT_FLAG_DECODING_PARAM);
  int err = avformat_open_input(&input.context, url, format, &options);
  // FFmpeg leaves the entries it did not use in the dictionary, so it must be freed on success and
  // failure alike.
  av_dict_free(&options);
  if (err < 0) {
    printError(url, err);
    return;  // avformat_open_input freed the context
  }
  if (avformat_find_stream_info(input.context, nullptr) < 0) {
    std::fprintf(stderr, "%s: could not find codec parameters\n", url);
    return;
  }
  startAt(input, tsOffset, startTime);
  setup.inputs.push_back(std::move(input));
}

void applyOutputStart(TranscodeSetup& setup) {
  if (setup.startTimeUs <= 0) return;
  for (InputFile& input : setup.inputs) {
    // This solves startAt's formula for the original itsoffset, so the second call keeps it. An
    // input started at 10 s, with a later "ss" of 5 s, is moved to 15 s from its own start.
    int64_t itsoffset = input.tsOffsetUs + input.startTimeUs + originOf(input);
    startAt(input, itsoffset, input.startTimeUs + setup.startTimeUs);
  }
  setup.startTimeUs = 0;
}

}  // namespace earmark::transcoder
