// The reader behind the "zqmulsrc" input format: the groups of one description,
// each made an FFmpeg stream, read by time.
#pragma once

#include "IZQMulScr.h"

#include <list>
#include <string>

struct AVFormatContext;
struct AVPacket;
struct mulsrc_description;

class CZQMulScr : public IZQMulScr {
 public:
  CZQMulScr() = default;
  ~CZQMulScr() override;
  CZQMulScr(const CZQMulScr&) = delete;
  CZQMulScr& operator=(const CZQMulScr&) = delete;

  IZQAVGroup* AddAVGroup(zqavgroup_type type) override;

  // 0 when the description has groups and their streams are made; an AVERROR otherwise.
  int read_header(AVFormatContext* ctx);
  // 0 with a packet, AVERROR_EOF when every group is at its end, another AVERROR on failure.
  int read_packet(AVFormatContext* ctx, AVPacket* packet);
  int read_close(AVFormatContext* ctx);

 private:
  void init_profile();
  void add_groups(const mulsrc_description& description);
  IZQAVGroup* get_grp(zqavgroup_type type);
  int make_video_stream(AVFormatContext* ctx, IZQAVGroup* group);
  int make_audio_stream(AVFormatContext* ctx, IZQAVGroup* group);

  std::list<IZQAVGroup*> groups;
  std::string profile_path;
  int video_stream_id = -1;
  int audio_stream_id = -1;
  int stream_count = 0;
};
