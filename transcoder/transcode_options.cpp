// The engine's option table: each named option and how its value is applied.
// Names the table does not know go to the generic codec, format and scaler options.
#include "transcode_setup.h"

#include "ffmpeg.h"
#include "input_open.h"
#include "zqmulsrc.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
}

namespace earmark::transcoder {

namespace {

using Handler = bool (*)(TranscodeSetup&, const char* name, const char* value);

// One row of the table. The handlers share one signature, so applyOption can call them without
// knowing the type or range of the value.
struct OptionDef {
  const char* name;
  Handler apply;  // false: the value was rejected (already reported)
  const char* help;
};

// Returns false so that a handler can report and refuse in a single statement.
bool reject(const char* name, const char* value) {
  zq_log(ZQ_LOG_ERROR, "Invalid value '%s' for option '%s'\r\n", value, name);
  return false;
}

// The whole text must be a decimal number within the inclusive bounds: "12" passes, "12k" fails on
// its tail. The result is written only on success.
bool parseInteger(const char* text, int64_t min, int64_t max, int64_t* out) {
  // strtoll would read an empty text as 0 and find no tail to complain about, so it is refused
  // here.
  if (!*text) return false;
  // strtoll sets errno on overflow but never clears it, so an old error would refuse a good
  // number.
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text, &end, 10);
  if (errno || *end || v < min || v > max) return false;
  *out = v;
  return true;
}

// Field and bounds are template arguments, so each table row gets a plain function pointer of its
// own. The bounds must fit an int, or the cast below would lose bits.
template <int TranscodeSetup::*Field, int64_t Min, int64_t Max>
bool setInt(TranscodeSetup& s, const char* name, const char* value) {
  int64_t v;
  if (!parseInteger(value, Min, Max, &v)) return reject(name, value);
  s.*Field = static_cast<int>(v);
  return true;
}

template <int64_t TranscodeSetup::*Field>
bool setInt64(TranscodeSetup& s, const char* name, const char* value) {
  int64_t v;
  if (!parseInteger(value, 0, INT64_MAX, &v)) return reject(name, value);
  s.*Field = v;
  return true;
}

// The value is ignored: naming the option switches it on, even with "0" as its value.
template <bool TranscodeSetup::*Field>
bool setFlag(TranscodeSetup& s, const char*, const char*) {
  s.*Field = true;
  return true;
}

// Takes any text. A codec name is looked up only when the output is opened, where an empty one
// means the format's default.
template <std::string TranscodeSetup::*Field>
bool setText(TranscodeSetup& s, const char*, const char* value) {
  s.*Field = value;
  return true;
}

// A duration ("10", "2.5", "00:01:30.5", "-0.5") in microseconds.
template <int64_t TranscodeSetup::*Field, bool NonNegative>
bool setTime(TranscodeSetup& s, const char* name, const char* value) {
  int64_t us = 0;
  // The last argument selects durations over dates: "2.5" gives 2500000. Negative times pass only
  // where the table row allows them, as for "itsoffset".
  if (av_parse_time(&us, value, 1) < 0 || (NonNegative && us < 0)) return reject(name, value);
  s.*Field = us;
  return true;
}

// The name may be meant for an input or for the output, so it is looked up as both. Each call
// replaces both results: a later "f" that names only an output format also clears the forced
// input.
bool setFormat(TranscodeSetup& s, const char*, const char* value) {
  // The multi-source reader is ours and not in FFmpeg's list of demuxers.
  s.forcedInput =
      std::strcmp(value, "zqmulsrc") == 0 ? zq_mulsrc_input_format() : av_find_input_format(value);
  s.forcedOutput = av_guess_format(value, nullptr, nullptr);
  if (!s.forcedInput && !s.forcedOutput) {
    // Not an error of the run: the output format then follows the file name.
    std::fprintf(stderr, "Unknown input or output format: %s\n", value);
  }
  return true;
}

bool setInput(TranscodeSetup& s, const char*, const char* value) {
  // The input is opened at once, not after all options are read, so options meant for it have to
  // be applied before "i". Options that refer to an open input, such as "map", have to follow it.
  openInputFile(s, value);  // a failed open reports on its own; the input is not added
  return true;
}

// "ab" and "b": the bit rate through the codec context's "b" option, so "128k" works.
template <AVMediaType Type>
bool setBitrate(TranscodeSetup& s, const char* name, const char* value) {
  // Both bit rates end up in a codec option called "b", so the prefixed name says which media type
  // is meant.
  const char* prefixed = Type == AVMEDIA_TYPE_AUDIO ? "ab" : "vb";
  if (s.generic.set(prefixed, value) < 0) return reject(name, value);
  // Reading the value back gives the number after its suffix is resolved: "128k" becomes 128000.
  int64_t bps = s.generic.codecValue(Type, "b");
  // Someone who writes "128" and means kilobits gets 128 bit/s; this is only warned about, and the
  // value stands.
  if (bps < 1000)
    std::fprintf(stderr,
                 "WARNING: The bitrate parameter is set too low. It takes bits/s as argument, not "
                 "kbits/s\n");
  (Type == AVMEDIA_TYPE_AUDIO ? s.audioBitrate : s.videoBitrate) = bps;
  return true;
}

bool setFrameRate(TranscodeSetup& s, const char* name, const char* value) {
  AVRational rate;
  // The rate stays an exact fraction, so "30000/1001" is not rounded. The setup changes only after
  // the checks pass.
  if (av_parse_video_rate(&rate, value) < 0 || rate.num <= 0 || rate.den <= 0)
    return reject(name, value);
  s.frameRate = rate;
  return true;
}

bool setFrameSize(TranscodeSetup& s, const char* name, const char* value) {
  int w = 0, h = 0;
  // Both sides must be even, which formats with halved chroma planes such as yuv420p call for:
  // "352x288" passes, "352x287" is refused.
  if (av_parse_video_size(&w, &h, value) < 0 || (w % 2) || (h % 2)) return reject(name, value);
  s.frameWidth = w;
  s.frameHeight = h;
  return true;
}

bool setMetadata(TranscodeSetup& s, const char* name, const char* value) {
  const char* eq = std::strchr(value, '=');
  // The key must not be empty, but the value may be. The split is at the first equals sign, so
  // "a=b=c" gives key "a" and value "b=c".
  if (!eq || eq == value) return reject(name, value);
  s.metadata.emplace_back(std::string(value, eq), std::string(eq + 1));
  return true;
}

// "FILE.STREAM" or "FILE:STREAM" (input file and stream index), or "STREAM" of file 0.
bool setMap(TranscodeSetup& s, const char* name, const char* value) {
  StreamMap map;
  const char* sep = std::strpbrk(value, ".:");
  int64_t file = 0, stream = 0;
  // The file part is copied out because parseInteger accepts no trailing characters. "1.0" is
  // stream 0 of file 1, "2" is stream 2 of file 0, and "1." fails on its empty stream part.
  bool ok = sep ? parseInteger(std::string(value, sep).c_str(), 0, TranscodeSetup::kMaxFiles - 1,
                               &file) &&
                      parseInteger(sep + 1, 0, INT_MAX, &stream)
                : parseInteger(value, 0, INT_MAX, &stream);
  if (!ok) return reject(name, value);
  map.file = static_cast<int>(file);
  map.stream = static_cast<int>(stream);
  // Checked against the inputs opened so far. The file index is tested first, since the second
  // test uses it to reach into the list.
  if (map.file >= static_cast<int>(s.inputs.size()) ||
      map.stream >= static_cast<int>(s.inputs[map.file].context->nb_streams)) {
    zq_log(ZQ_LOG_ERROR, "Input stream #%d.%d for option '%s' does not exist\r\n", map.file,
           map.stream, name);
    // The message above already names the problem, so reject is not called as well.
    return false;
  }
  // The order of the maps becomes the order of the output streams.
  s.maps.push_back(map);
  return true;
}

// Names are matched exactly, with case. A name listed here never reaches the generic options, so
// "threads" is checked against the bounds in this table even though codecs have an option of that
// name.
constexpr OptionDef kOptions[] = {
    {"f", setFormat, "force format"},
    {"i", setInput, "input file name"},
    {"y", setFlag<&TranscodeSetup::overwrite>, "overwrite output files"},
    {"acodec", setText<&TranscodeSetup::audioCodec>, "force audio codec ('copy' to copy stream)"},
    {"vcodec", setText<&TranscodeSetup::videoCodec>, "force video codec ('copy' to copy stream)"},
    {"ab", setBitrate<AVMEDIA_TYPE_AUDIO>, "audio bitrate (bit/s)"},
    {"b", setBitrate<AVMEDIA_TYPE_VIDEO>, "video bitrate (bit/s)"},
    {"ar", setInt<&TranscodeSetup::sampleRate, 1, INT_MAX>, "audio sampling rate (Hz)"},
    {"ac", setInt<&TranscodeSetup::channels, 1, 64>, "number of audio channels"},
    {"an", setFlag<&TranscodeSetup::audioDisabled>, "disable audio"},
    {"vn", setFlag<&TranscodeSetup::videoDisabled>, "disable video"},
    {"t", setTime<&TranscodeSetup::recordingTimeUs, true>, "record or transcode this long"},
    {"ss", setTime<&TranscodeSetup::startTimeUs, true>, "start at this position of the next input"},
    {"itsoffset", setTime<&TranscodeSetup::inputTsOffsetUs, false>,
     "timestamp offset of the next input"},
    {"r", setFrameRate, "frame rate (Hz value, fraction or abbreviation)"},
    {"s", setFrameSize, "frame size (WxH or abbreviation)"},
    {"vol", setInt<&TranscodeSetup::volume, 0, 65536>, "audio volume (256 = normal)"},
    {"threads", setInt<&TranscodeSetup::threads, 0, 64>, "codec threads"},
    {"fs", setInt64<&TranscodeSetup::fileSizeLimit>, "output size limit in bytes"},
    {"metadata", setMetadata, "add metadata KEY=VALUE"},
    {"map", setMap, "take this input stream: FILE.STREAM"},
};

}  // namespace

// Applies one option at once, so the order of calls matters. A bad option does not stop the
// caller: it sets the refused flag, which nothing here clears, so the flag can be tested once
// after the last option.
void applyOption(TranscodeSetup& setup, const char* name, const char* value) {
  for (const OptionDef& def : kOptions) {
    if (std::strcmp(def.name, name) != 0) continue;
    if (!def.apply(setup, name, value)) setup.refused = true;
    return;
  }
  int ret = setup.generic.set(name, value);
  // An unknown name is told apart from a known name with a bad value, so that the message points
  // at the right half of the pair.
  if (ret == AVERROR_OPTION_NOT_FOUND) {
    zq_log(ZQ_LOG_ERROR, "Unrecognized option '%s'\r\n", name);
    setup.refused = true;
  } else if (ret < 0) {
    // Called for its message only; the flag is set on the next line.
    reject(name, value);
    setup.refused = true;
  }
}

}  // namespace earmark::transcoder
