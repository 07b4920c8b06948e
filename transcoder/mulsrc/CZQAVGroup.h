// The tracks of one media type, one after the other on one time line.
#pragma once

#include "IZQAVGroup.h"

#include <vector>

class CZQAVGroup : public IZQAVGroup {
 public:
  explicit CZQAVGroup(zqavgroup_type type);
  ~CZQAVGroup() override;
  CZQAVGroup(const CZQAVGroup&) = delete;
  CZQAVGroup& operator=(const CZQAVGroup&) = delete;

  IZqTrack* AddTrack(const char* file, int64_t start, int64_t end, const char* format) override;
  int Read(uint8_t** data, int* size, int64_t* pts) override;
  void Close() override {}
  int64_t GetDuration() override { return duration; }
  int64_t GetFilesize() override { return 0; }
  int is_eof() override { return eof; }
  int64_t get_lastpts() override { return lastpts; }
  zqavgroup_type get_type() override { return type; }
  void get_audio_property(int* rate, int* channel_count, AVSampleFormat* format) override;
  void get_video_property(int* w, int* h, AVPixelFormat* format, AVRational* rate) override;
  void set_video_property(int w, int h, AVPixelFormat format, AVRational rate) override;
  void set_audio_property(int rate, int channel_count, AVSampleFormat format) override;

 private:
  // Opens the track after the current one; none left or a failure ends the group.
  IZqTrack* nexttrack();

  zqavgroup_type type;
  int64_t lastpts = 0;
  int64_t base_pts = 0;
  int64_t duration = 0;
  int eof = 0;
  int width = 352;
  int height = 288;
  AVPixelFormat pix_fmt = AV_PIX_FMT_YUV420P;
  AVRational frame_rate = {25, 1};
  int sample_rate = 44100;
  int channels = 2;
  AVSampleFormat sample_fmt = AV_SAMPLE_FMT_S16;
  std::vector<IZqTrack*> tracks;
  int cur_track = -1;
};
