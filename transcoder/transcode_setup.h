// What the options of one run set up: the tool's globals, reset before each run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/opt.h>
#include <libavutil/rational.h>
}

struct SwsContext;

namespace earmark::transcoder {

class CustomInput;

// An input opened by the "i" option.
struct InputFile {
  AVFormatContext* context = nullptr;
  std::unique_ptr<CustomInput> customIo;  // "zqcat:"/"zqmem:" byte source, or null
  int64_t tsOffsetUs = 0;                 // added to every timestamp read (µs)
  int64_t startTimeUs = 0;                // "ss" given before this input (µs)
  InputFile();
  InputFile(InputFile&&) noexcept;
  InputFile& operator=(InputFile&&) noexcept;
  ~InputFile();
};

// A "map" entry: input file index and stream index.
struct StreamMap {
  int file = 0;
  int stream = 0;
};

// Targets of generic options (the codec, format and scaler contexts): a default
// context per media type to validate values against, and the accepted values.
class GenericOptions {
 public:
  GenericOptions();
  ~GenericOptions();
  GenericOptions(const GenericOptions&) = delete;
  GenericOptions& operator=(const GenericOptions&) = delete;

  // Applies `name` as the tool's default option handler does. 0, or
  // AVERROR_OPTION_NOT_FOUND, or the setter's error for a rejected value.
  int set(const char* name, const char* value);

  // Accepted codec options for one media type, keeping only those with all of
  // `flags` (AV_OPT_FLAG_ENCODING_PARAM or _DECODING_PARAM). Caller frees.
  AVDictionary* codecOptions(AVMediaType type, int flags) const;
  AVDictionary* formatOptions(int flags) const;
  // The scaler flags ("sws_flags"; bicubic unless set).
  int scalerFlags() const;
  // The current integer value of a codec option of one media type's context.
  int64_t codecValue(AVMediaType type, const char* name) const;

 private:
  int setCodec(AVMediaType type, const char* name, const char* value);

  static constexpr int kTypes = AVMEDIA_TYPE_NB;
  AVCodecContext* codec_[kTypes] = {};
  AVDictionary* codecValues_[kTypes] = {};
  AVFormatContext* format_ = nullptr;
  AVDictionary* formatValues_ = nullptr;
  SwsContext* scaler_ = nullptr;
};

struct TranscodeSetup {
  std::vector<InputFile> inputs;  // at most kMaxFiles
  const AVInputFormat* forcedInput = nullptr;
  const AVOutputFormat* forcedOutput = nullptr;
  std::string audioCodec, videoCodec;  // empty: the output format's default
  int64_t audioBitrate = 0;            // 0: encoder default
  int64_t videoBitrate = 0;
  int sampleRate = 0;  // 0: the input's
  int channels = 0;    // 0: the input's
  bool audioDisabled = false, videoDisabled = false;
  bool overwrite = false;               // "y"; outputs are overwritten anyway
  int64_t recordingTimeUs = INT64_MAX;  // "t"
  int64_t startTimeUs = 0;              // "ss", for the next input
  int64_t inputTsOffsetUs = 0;          // "itsoffset", for the next input
  AVRational frameRate{0, 0};           // "r"
  int frameWidth = 0, frameHeight = 0;  // "s"
  int volume = 256;                     // "vol", 256 is unity
  int threads = 1;
  int64_t fileSizeLimit = 0;  // "fs" in bytes, 0: none
  std::vector<std::pair<std::string, std::string>> metadata;
  std::vector<StreamMap> maps;
  GenericOptions generic;
  bool refused = false;  // an option was rejected: the run will not start

  static constexpr int kMaxFiles = 20;
};

// Applies one option by name as the option table says; errors are logged at the
// error level and mark the setup refused (except where a handler decides otherwise).
void applyOption(TranscodeSetup& setup, const char* name, const char* value);

}  // namespace earmark::transcoder
