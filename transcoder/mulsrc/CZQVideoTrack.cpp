#include "CZQVideoTrack.h"

#include "IZQAVGroup.h"
#include "mulsrc_log.h"

#include <cmath>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

// A first picture later than this, or an end missing by at least this, is filled by repeats.
constexpr int64_t kFillThreshold = 500000;
// Fewer repeated frames than this are not worth filling.
constexpr double kMinRepeats = 1.1;

}  // namespace

CZQVideoTrack::CZQVideoTrack(IZQAVGroup* owner, const char* file, const char* format)
    : CZqTrack(owner, video, file, format) {}

CZQVideoTrack::~CZQVideoTrack() { Close(); }

// Works out the bands that keep the source's proportions, using the smaller of the two scale
// factors. 640x360 into 352x288 scales by 0.55 to a height of 198; the missing 90 lines are halved
// and rounded down to even, giving bands of 44 and an inner height of 200.
CZQVideoTrack::padding CZQVideoTrack::video_resize(int width, int height, int src_w, int src_h) {
  padding p;
  if (src_w <= 0 || src_h <= 0) return p;
  float sx = static_cast<float>(width) / static_cast<float>(src_w);
  float sy = static_cast<float>(height) / static_cast<float>(src_h);
  if (sy > sx) {
    // A gap of 3 lines or fewer gets no bands, so the picture is stretched over it. Even bands
    // keep the inner picture on whole chroma samples in formats such as 4:2:0.
    int missing = height - static_cast<int>(static_cast<float>(src_h) * sx);
    if (missing > 3) p.top = p.bottom = (missing / 2) & ~1;
  } else if (sx > sy) {
    int missing = width - static_cast<int>(static_cast<float>(src_w) * sy);
    if (missing > 3) p.left = p.right = (missing / 2) & ~1;
  }
  return p;
}

int CZQVideoTrack::open_stream() {
  AVRational rate{25, 1};
  group->get_video_property(&out_width, &out_height, &out_format, &rate);
  frame_duration = rate.num > 0 && rate.den > 0 ? std::llround(1e6 * rate.den / rate.num) : 40000;
  if (frame_duration <= 0) frame_duration = 40000;

  int size = av_image_get_buffer_size(out_format, out_width, out_height, 1);
  if (size > 0) {
    picture_buffer.assign(static_cast<size_t>(size), 0);
    picture_size = size;
  }
  if (size <= 0 || av_image_fill_arrays(picture_planes, picture_linesize, picture_buffer.data(),
                                        out_format, out_width, out_height, 1) < 0) {
    mulsrc_log(kMulsrcErrorLevel, "Failed Alloc Picture[pix_fmt:%d width:%d height:%d]!\r\n",
               out_format, out_width, out_height);
    return -1;
  }

  if (open_stream_of(AVMEDIA_TYPE_VIDEO) < 0) return -1;
  return configure_source(decoder->width, decoder->height, decoder->pix_fmt, true);
}

void CZQVideoTrack::close_stream() {
  sws_freeContext(scaler);
  scaler = nullptr;
  src_width = src_height = 0;
  src_format = AV_PIX_FMT_NONE;
  picture_buffer.clear();
  picture_size = 0;
  dup_count = 0;
}

int CZQVideoTrack::configure_source(int width, int height, AVPixelFormat format, bool log) {
  sws_freeContext(scaler);
  scaler = nullptr;
  src_width = width;
  src_height = height;
  src_format = format;
  pad = video_resize(out_width, out_height, width, height);
  need_pad = pad.top || pad.bottom || pad.left || pad.right;
  int inner_width = out_width - pad.left - pad.right;
  int inner_height = out_height - pad.top - pad.bottom;
  need_scale = !(width == inner_width && height == inner_height && format == out_format);

  // Each plane of the inner rectangle starts at the band sizes scaled to that plane.
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(out_format);
  for (int plane = 0; plane < 4; ++plane) {
    inner_planes[plane] = picture_planes[plane];
    if (!picture_planes[plane] || !desc) continue;
    int step = 0;
    for (int c = desc->nb_components - 1; c >= 0; --c)
      if (desc->comp[c].plane == plane) step = desc->comp[c].step;
    bool chroma = plane > 0 && desc->nb_components >= 3 &&
                  (desc->comp[1].plane == plane || desc->comp[2].plane == plane);
    int y = chroma ? pad.top >> desc->log2_chroma_h : pad.top;
    int x = chroma ? pad.left >> desc->log2_chroma_w : pad.left;
    inner_planes[plane] +=
        static_cast<ptrdiff_t>(y) * picture_linesize[plane] + static_cast<ptrdiff_t>(x) * step;
  }
  if (need_pad) {
    ptrdiff_t linesizes[4];
    for (int i = 0; i < 4; ++i) linesizes[i] = picture_linesize[i];
    av_image_fill_black(picture_planes, linesizes, out_format, AVCOL_RANGE_MPEG, out_width,
                        out_height);
  }
  if (!need_scale) return 0;
  if (width > 0 && height > 0 && format != AV_PIX_FMT_NONE)
    scaler = sws_getContext(width, height, format, inner_width, inner_height, out_format,
                            SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (scaler) return 0;
  if (log)
    mulsrc_log(kMulsrcErrorLevel,
               "Failed Create resample context, src[pix_fmt:%d width:%d height:%d] dst[pix_fmt:%d "
               "width:%d height:%d]!\r\n",
               format, width, height, out_format, inner_width, inner_height);
  return -1;
}

int CZQVideoTrack::build_picture(const AVFrame* picture) {
  AVPixelFormat format = static_cast<AVPixelFormat>(picture->format);
  if ((picture->width != src_width || picture->height != src_height || format != src_format) &&
      configure_source(picture->width, picture->height, format, false) < 0)
    return -1;
  if (need_scale)
    return sws_scale(scaler, picture->data, picture->linesize, 0, src_height, inner_planes,
                     picture_linesize) > 0
               ? 0
               : -1;
  av_image_copy(inner_planes, picture_linesize, const_cast<const uint8_t**>(picture->data),
                picture->linesize, out_format, src_width, src_height);
  return 0;
}

CZQVideoTrack::PictureStep CZQVideoTrack::next_picture(int64_t* time) {
  while (decode_next()) {
    int64_t ts = frame->best_effort_timestamp;
    // A frame without a timestamp takes the time of its packet.
    int64_t t = ts != AV_NOPTS_VALUE ? piece_time(ts) : packet_time;
    // Pictures before the piece come from its key frame's group; they only prime the decoder.
    bool leading = out_count == 0 && (start_time > 0 || offset_ts < 0) && t < 0;
    int built = leading ? 0 : build_picture(frame);
    av_frame_unref(frame);
    if (built < 0) return PictureStep::error;
    // Skipped pictures are not converted either, which leaves the buffer untouched.
    if (leading) continue;
    *time = t;
    return PictureStep::picture;
  }
  return PictureStep::end;
}

// Returns a positive value with a picture, 0 at the end and -1 on failure. Pending repeats come
// before any decoding, so the buffer still holds the picture to be repeated.
int CZQVideoTrack::Read(uint8_t** data, int* size, int64_t* pts) {
  if (!input || !decoder) return -1;
  for (;;) {
    if (dup_count > 0) {
      ++out_count;
      --dup_count;
      *data = picture_buffer.data();
      *size = picture_size;
      *pts = cur_pts;
      cur_pts += frame_duration;
      return 1;
    }
    if (end_fill || eof) {
      eof = 1;
      return 0;
    }
    int64_t t = 0;
    PictureStep step = next_picture(&t);
    if (step == PictureStep::error) return -1;
    if (step == PictureStep::end) {
      int64_t missing = piece_length() - cur_pts;
      double repeats = static_cast<double>(missing) / static_cast<double>(frame_duration);
      // The repeat count matters at low rates: at 2 fps, 500000 µs missing are just 1.0 repeats
      // and stay unfilled.
      if (has_end() && out_count > 0 && missing >= kFillThreshold && repeats > kMinRepeats) {
        // The fraction is dropped: 2 s missing at 25 fps give 50 repeats.
        dup_count = static_cast<int64_t>(repeats);
        // Makes Read report the end after the last repeat instead of decoding further.
        end_fill = 1;
        continue;
      }
      eof = 1;
      return 0;
    }
    if (first && t > kFillThreshold) {
      first = 0;
      double repeats = static_cast<double>(t) / static_cast<double>(frame_duration);
      // The first picture stands in from the start of the piece.
      if (repeats > kMinRepeats) {
        // A first picture at 1 s and 25 fps is handed out 25 times. It is not given out again at
        // its own time; the picture decoded next follows the repeats.
        dup_count = static_cast<int64_t>(repeats);
        continue;
      }
    }
    *data = picture_buffer.data();
    *size = picture_size;
    *pts = t;
    cur_pts = t;
    ++out_count;
    first = 0;
    // At least 1, because 0 would tell the group that the track has ended.
    return packet_bytes > 0 ? packet_bytes : 1;
  }
}
