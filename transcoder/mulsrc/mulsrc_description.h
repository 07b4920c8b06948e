// The multi-source description: groups of pieces of media files, read from XML.
// Parsing only; nothing here opens media.
#pragma once

#include "IZQAVGroup.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
#include <libavutil/samplefmt.h>
}

struct mulsrc_track_desc {
  std::string file;    // as the bytes stand in the attribute
  int64_t start = 0;   // µs within the file
  int64_t end = -1;    // µs within the file; -1 to the end of the file
  std::string format;  // forced input format, empty to detect
};

struct mulsrc_group_desc {
  zqavgroup_type type = ZQAVGROUP_AUDIO;
  int sample_rate = 44100;
  int channels = 2;
  AVSampleFormat sample_fmt = AV_SAMPLE_FMT_S16;
  int width = 352;
  int height = 288;
  AVPixelFormat pix_fmt = AV_PIX_FMT_YUV420P;
  AVRational frame_rate = {25, 1};
  std::vector<mulsrc_track_desc> tracks;
};

struct mulsrc_description {
  std::vector<mulsrc_group_desc> groups;
};

// Reads a description from memory or from a file. A text that is not XML, has
// no root or no groups gives an empty description (false); bad attribute values
// take their defaults.
bool mulsrc_parse_description(const char* xml, size_t size, mulsrc_description* out);
bool mulsrc_load_description(const char* path, mulsrc_description* out);

// A duration text as FFmpeg reads durations ("[-][HH:]MM:SS[.m...]" or
// "[-]S+[.m...][s|ms|us]"), in µs; false when the text is rejected.
bool mulsrc_parse_duration(const char* text, int64_t* us);
