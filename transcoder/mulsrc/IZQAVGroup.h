// One time line of tracks of one media type inside a multi-source input.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
#include <libavutil/samplefmt.h>
}

enum zqavgroup_type { ZQAVGROUP_VIDEO = 0, ZQAVGROUP_AUDIO = 1 };

class IZqTrack;

class IZQAVGroup {
 public:
  // Appends a piece of `file` from `start` to `end` (µs, end -1 for none);
  // `format` forces an input format when not null or empty.
  virtual IZqTrack* AddTrack(const char* file, int64_t start, int64_t end, const char* format) = 0;
  // The next packet of the group: data owned by the group until the next call,
  // its size in bytes and its time in µs on the group's time line. Above 0 data
  // was handed out; below 0 the group has nothing more (see is_eof) or failed.
  virtual int Read(uint8_t** data, int* size, int64_t* pts) = 0;
  virtual void Close() = 0;
  virtual int64_t GetDuration() = 0;
  virtual int64_t GetFilesize() = 0;
  virtual int is_eof() = 0;
  virtual int64_t get_lastpts() = 0;
  virtual zqavgroup_type get_type() = 0;
  virtual void get_audio_property(int* sample_rate, int* channels, AVSampleFormat* sample_fmt) = 0;
  virtual void get_video_property(int* width, int* height, AVPixelFormat* pix_fmt,
                                  AVRational* frame_rate) = 0;
  virtual void set_video_property(int width, int height, AVPixelFormat pix_fmt,
                                  AVRational frame_rate) = 0;
  virtual void set_audio_property(int sample_rate, int channels, AVSampleFormat sample_fmt) = 0;
  virtual ~IZQAVGroup() = default;
};
