// A piece of the video of one file, as pictures of its group's size and pixel
// format, scaled into the middle with black bands where the shapes differ.
#pragma once

#include "CZqTrack.h"

#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

struct SwsContext;

class CZQVideoTrack : public CZqTrack {
 public:
  CZQVideoTrack(IZQAVGroup* group, const char* file, const char* format);
  ~CZQVideoTrack() override;

  int Read(uint8_t** data, int* size, int64_t* pts) override;

  // Bands that fit a source of `src_width` × `src_height` into `width` × `height`
  // with its shape kept; each band even, none when 3 lines or fewer are missing.
  struct padding {
    int top = 0, bottom = 0, left = 0, right = 0;
  };
  static padding video_resize(int width, int height, int src_width, int src_height);

 private:
  enum class PictureStep { picture, end, error };

  int open_stream() override;
  void close_stream() override;
  bool skips_leading_packets() const override { return false; }

  // Sets up padding and scaling for a source of this size and format.
  int configure_source(int width, int height, AVPixelFormat format, bool log);
  PictureStep next_picture(int64_t* time);
  int build_picture(const AVFrame* picture);

  // Group format.
  int out_width = 352;
  int out_height = 288;
  AVPixelFormat out_format = AV_PIX_FMT_YUV420P;

  int src_width = 0;
  int src_height = 0;
  AVPixelFormat src_format = AV_PIX_FMT_NONE;
  padding pad;
  bool need_pad = false;
  bool need_scale = false;
  SwsContext* scaler = nullptr;

  std::vector<uint8_t> picture_buffer;  // one picture of the group, planes one after the other
  int picture_size = 0;
  uint8_t* picture_planes[4] = {};  // planes of picture_buffer
  int picture_linesize[4] = {};
  uint8_t* inner_planes[4] = {};  // the same planes inside the bands
  int64_t dup_count = 0;
  int64_t frame_duration = 40000;
};
