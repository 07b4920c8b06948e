#include "VideoInfo.h"

#include <strings.h>
#include <cstdio>
#include <cstdlib>

VideoInfo::VideoInfo(const char* path) {
  if (!path || !*path) return;
  // A longer path is not cut: probing a different file would be worse.
  if (std::snprintf(file_name, sizeof file_name, "%s", path) >=
      static_cast<int>(sizeof file_name)) {
    file_name[0] = '\0';
    return;
  }
  info = myGetMediaType(file_name, media_type);
}

VideoInfo::~VideoInfo() { std::free(info); }

std::string VideoInfo::get_format() const { return info ? info->format_name : ""; }

int VideoInfo::get_bitrate() const { return info ? info->bit_rate : 0; }

int64_t VideoInfo::get_duration() const { return info ? info->duration : 0; }

// The result points into info and must not outlive this object.
const myStreamInfo* VideoInfo::firstStream(const char* kind) const {
  if (!info) return nullptr;
  for (int i = 0; i < info->nb_streams; ++i)
    if (strcasecmp(info->streams[i].kind, kind) == 0) return &info->streams[i];
  return nullptr;
}

bool VideoInfo::has_audio_stream() const { return firstStream("Audio") != nullptr; }

bool VideoInfo::has_video_stream() const { return firstStream("Video") != nullptr; }

int VideoInfo::get_audio_bitrate() const {
  const myStreamInfo* s = firstStream("Audio");
  return s ? s->bit_rate : 0;
}

int VideoInfo::get_audio_channels() const {
  const myStreamInfo* s = firstStream("Audio");
  return s ? s->channels : 0;
}

int VideoInfo::get_audio_sample_rate() const {
  const myStreamInfo* s = firstStream("Audio");
  return s ? s->sample_rate : 0;
}
