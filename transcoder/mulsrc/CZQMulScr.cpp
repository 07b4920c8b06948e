#include "CZQMulScr.h"

#include "CZQAVGroup.h"
#include "mulsrc_description.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
}

namespace {

constexpr AVRational kMicroseconds = {1, 1000000};

// The PCM codec that carries interleaved samples of `format`.
AVCodecID pcmCodec(AVSampleFormat format) {
  switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
      return AV_CODEC_ID_PCM_U8;
    case AV_SAMPLE_FMT_S32:
      return AV_CODEC_ID_PCM_S32LE;
    case AV_SAMPLE_FMT_FLT:
      return AV_CODEC_ID_PCM_F32LE;
    case AV_SAMPLE_FMT_DBL:
      return AV_CODEC_ID_PCM_F64LE;
    case AV_SAMPLE_FMT_S64:
      return AV_CODEC_ID_PCM_S64LE;
    default:
      return AV_CODEC_ID_PCM_S16LE;
  }
}

// Microsecond timestamps of 64 bits (what avpriv_set_pts_info does inside FFmpeg).
void useMicroseconds(AVStream* st) {
  st->time_base = kMicroseconds;
  st->pts_wrap_bits = 64;
}

}  // namespace

CZQMulScr::~CZQMulScr() {
  for (IZQAVGroup* g : groups) delete g;
}

IZQAVGroup* CZQMulScr::AddAVGroup(zqavgroup_type type) {
  IZQAVGroup* g = new CZQAVGroup(type);
  groups.push_back(g);
  return g;
}

IZQAVGroup* CZQMulScr::get_grp(zqavgroup_type type) {
  // List order matters: the first group of a type decides the format and duration of its stream.
  for (IZQAVGroup* g : groups)
    if (g->get_type() == type) return g;
  return nullptr;
}

void CZQMulScr::add_groups(const mulsrc_description& description) {
  for (const mulsrc_group_desc& d : description.groups) {
    // Later groups of a type share the first one's stream, so they take its format.
    IZQAVGroup* same = get_grp(d.type);
    // Added only after the lookup above, which would otherwise find this new group and take its
    // default format for an earlier one's.
    IZQAVGroup* g = AddAVGroup(d.type);
    if (d.type == ZQAVGROUP_VIDEO) {
      int w = d.width, h = d.height;
      AVPixelFormat f = d.pix_fmt;
      AVRational r = d.frame_rate;
      if (same) same->get_video_property(&w, &h, &f, &r);
      g->set_video_property(w, h, f, r);
    } else {
      int rate = d.sample_rate, channels = d.channels;
      AVSampleFormat f = d.sample_fmt;
      if (same) same->get_audio_property(&rate, &channels, &f);
      g->set_audio_property(rate, channels, f);
    }
    for (const mulsrc_track_desc& t : d.tracks)
      g->AddTrack(t.file.c_str(), t.start, t.end, t.format.empty() ? nullptr : t.format.c_str());
  }
}

void CZQMulScr::init_profile() {
  mulsrc_description description;
  // A description that fails to load adds no groups; read_header reports an empty list as
  // AVERROR_INVALIDDATA.
  if (mulsrc_load_description(profile_path.c_str(), &description)) add_groups(description);
}

int CZQMulScr::make_video_stream(AVFormatContext* ctx, IZQAVGroup* group) {
  AVStream* st = avformat_new_stream(ctx, nullptr);
  if (!st) return AVERROR(ENOMEM);
  int w = 0, h = 0;
  AVPixelFormat f = AV_PIX_FMT_YUV420P;
  AVRational rate{25, 1};
  group->get_video_property(&w, &h, &f, &rate);
  // The id doubles as the index into ctx->streams in read_packet. This holds because stream_count
  // grows by one with each stream made, so both must start from zero and advance together.
  st->id = video_stream_id = stream_count++;
  AVCodecParameters* par = st->codecpar;
  par->codec_type = AVMEDIA_TYPE_VIDEO;
  par->codec_id = AV_CODEC_ID_RAWVIDEO;
  par->format = f;
  par->width = w;
  par->height = h;
  par->bits_per_coded_sample = 12;
  st->avg_frame_rate = rate;
  st->r_frame_rate = rate;
  useMicroseconds(st);
  // A duration of 0 means that no track had both ends set, so it is published as unknown.
  st->duration = group->GetDuration() > 0 ? group->GetDuration() : AV_NOPTS_VALUE;
  return 0;
}

int CZQMulScr::make_audio_stream(AVFormatContext* ctx, IZQAVGroup* group) {
  AVStream* st = avformat_new_stream(ctx, nullptr);
  if (!st) return AVERROR(ENOMEM);
  int rate = 0, channels = 0;
  AVSampleFormat f = AV_SAMPLE_FMT_S16;
  group->get_audio_property(&rate, &channels, &f);
  // Follows the video stream's number: 1 beside a video stream, 0 when audio is alone.
  st->id = audio_stream_id = stream_count++;
  AVCodecParameters* par = st->codecpar;
  par->codec_type = AVMEDIA_TYPE_AUDIO;
  par->codec_id = pcmCodec(f);
  par->format = av_get_packed_sample_fmt(f);
  par->sample_rate = rate;
  av_channel_layout_default(&par->ch_layout, channels);
  // The sizes build on each other: S16 stereo at 44100 Hz gives 16 bits, a block of 4 bytes and
  // 1411200 bits per second.
  par->bits_per_coded_sample = av_get_bytes_per_sample(av_get_packed_sample_fmt(f)) * 8;
  par->block_align = par->bits_per_coded_sample / 8 * channels;
  par->bit_rate = static_cast<int64_t>(par->block_align) * 8 * rate;
  useMicroseconds(st);
  st->duration = group->GetDuration() > 0 ? group->GetDuration() : AV_NOPTS_VALUE;
  return 0;
}

int CZQMulScr::read_header(AVFormatContext* ctx) {
  profile_path = ctx->url ? ctx->url : "";
  init_profile();
  if (groups.empty()) return AVERROR_INVALIDDATA;

  IZQAVGroup* video = get_grp(ZQAVGROUP_VIDEO);
  IZQAVGroup* audio = get_grp(ZQAVGROUP_AUDIO);
  int rc = 0;
  // Video is made first, so it gets index 0 whatever the order of the groups in the description.
  if (video && (rc = make_video_stream(ctx, video)) < 0) return rc;
  if (audio && (rc = make_audio_stream(ctx, audio)) < 0) return rc;
  // Video sets the length of the whole input when there is any; audio does so only when alone.
  IZQAVGroup* timed = video ? video : audio;
  ctx->duration = timed->GetDuration() > 0 ? timed->GetDuration() : AV_NOPTS_VALUE;
  return 0;
}

int CZQMulScr::read_packet(AVFormatContext* ctx, AVPacket* packet) {
  for (;;) {
    // The group furthest behind goes first; on equal times the one added first.
    IZQAVGroup* next = nullptr;
    for (IZQAVGroup* g : groups)
      if (!g->is_eof() && (!next || g->get_lastpts() < next->get_lastpts())) next = g;
    if (!next) return AVERROR_EOF;

    uint8_t* data = nullptr;
    int size = 0;
    int64_t pts = 0;
    int rc = next->Read(&data, &size, &pts);
    if (rc <= 0 || size <= 0) {
      // A group that ran out of tracks leaves the others to go on.
      if (next->is_eof()) continue;
      return AVERROR(EIO);
    }
    int err = av_new_packet(packet, size);
    if (err < 0) return err;
    std::memcpy(packet->data, data, static_cast<size_t>(size));
    packet->pts = packet->dts = pts;
    bool isVideo = next->get_type() == ZQAVGROUP_VIDEO;
    packet->stream_index = isVideo ? video_stream_id : audio_stream_id;
    AVStream* st = ctx->streams[packet->stream_index];
    if (isVideo) {
      if (st->avg_frame_rate.num > 0)
        packet->duration = av_rescale_q(1, av_inv_q(st->avg_frame_rate), kMicroseconds);
    } else {
      int64_t bytesPerSecond =
          static_cast<int64_t>(st->codecpar->block_align) * st->codecpar->sample_rate;
      if (bytesPerSecond > 0) packet->duration = av_rescale(size, 1000000, bytesPerSecond);
    }
    return 0;
  }
}

// Close does nothing in CZQAVGroup; its tracks are released when the destructor deletes the
// groups.
int CZQMulScr::read_close(AVFormatContext*) {
  for (IZQAVGroup* g : groups) g->Close();
  return 0;
}
