// One probed media file, as the editor sees it.
#pragma once

#include "zqmediainfo.h"

#include <string>

class VideoInfo {
 public:
  // Probes `path` at once; an empty or absent path is not probed.
  explicit VideoInfo(const char* path);
  ~VideoInfo();
  VideoInfo(const VideoInfo&) = delete;
  VideoInfo& operator=(const VideoInfo&) = delete;

  bool is_valid_file() const { return info != nullptr; }
  int get_media_type() const { return media_type; }
  std::string get_format() const;  // "" without a record
  std::string get_file_name() const { return file_name; }
  int get_bitrate() const;
  int64_t get_duration() const;  // µs
  bool has_audio_stream() const;
  bool has_video_stream() const;
  // Of the first audio stream; 0 when there is none.
  int get_audio_bitrate() const;
  int get_audio_channels() const;
  int get_audio_sample_rate() const;

  char file_name[260] = {};  // at most 259 bytes of the path
  int media_type = 0;
  myMediaInfo* info = nullptr;

 private:
  const myStreamInfo* firstStream(const char* kind) const;
};
