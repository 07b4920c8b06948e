// The media probe: a fixed-layout record of a file's container and streams and
// a numeric media-type code, read with FFmpeg.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// One stream of a probed file.
typedef struct _tagmyStreamInfo {
  char codec_name[128];  // the decoder's name, else the codec's or the tag
  char kind[128];        // "Video", "Audio", "Data", "Subtitle" or "UnKnown"
  int codec_id;          // FFmpeg's AVCodecID
  char pix_fmt[128];     // video only
  int stream_id;         // the stream's id in the container
  int width;             // video only
  int height;            // video only
  int bit_rate;          // bit/s
  int channels;          // audio only
  int sample_rate;       // audio only, Hz
  float frame_rate;      // video only
} myStreamInfo;

// A probed file: this header and its stream entries, in one allocation (free()).
typedef struct _tagmyMediaInfo {
  char format_name[128];  // FFmpeg's input format name, e.g. "mp3", "matroska,webm"
  int64_t duration;       // µs, 0 when unknown
  int64_t start_time;     // µs, 0 when unknown
  int bit_rate;           // container bit rate, bit/s
  int nb_streams;
  myStreamInfo* streams;  // the entries, right after the header
} myMediaInfo;

// Media-type codes.
enum {
  ZQ_MEDIA_UNKNOWN = 0,
  ZQ_MEDIA_AVI = 4112,
  ZQ_MEDIA_MPEG = 4129,
  ZQ_MEDIA_MPEG2 = 4130,
  ZQ_MEDIA_MPEG1VIDEO = 4131,
  ZQ_MEDIA_MPEG2VIDEO = 4132,
  ZQ_MEDIA_CDXA_MPEG = 4134,
  ZQ_MEDIA_CDXA_OTHER = 4135,
  ZQ_MEDIA_ASF = 4144,
  ZQ_MEDIA_RM = 4160,
  ZQ_MEDIA_3GP = 4176,
  ZQ_MEDIA_MP4 = 4192,
  ZQ_MEDIA_FLV = 4208,
  ZQ_MEDIA_MATROSKA = 4224,
  ZQ_MEDIA_MP3 = 8208,
  ZQ_MEDIA_AC3 = 8240
};

// Opens `path` (forcing `format` when not null or empty) and reads its stream
// information. The number of streams, or -1. With `info`, fills it; its stream
// entries (info->streams) must have room for every stream.
int ZQGetMediaFileInfo(const char* path, myMediaInfo* info, const char* format);

// Without `info`: the number of streams, `type` untouched. With `info`: fills
// it and *type with the media-type code; -1 without `type`, or when the file
// cannot be read, has fewer than 1024 bytes or no streams (then *type is 0).
int ZQGetMediaTypeEx_Ex(const char* path, myMediaInfo* info, int* type, const char* format);
int ZQGetMediaTypeEx(const char* path, myMediaInfo* info, int* type);

#ifdef __cplusplus
// A new record of every stream of `path` (free() it) with `type` set, or null.
myMediaInfo* myGetMediaType(const char* path, int& type);
}
#endif
