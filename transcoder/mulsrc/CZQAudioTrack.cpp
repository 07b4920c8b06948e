/*
 * Delivers the audio of one file piece as interleaved samples in the group's rate, channel count
 * and format. Opening fixes the output format and prepares a converter; each read then decodes a
 * frame, converts it into the shared chunk buffer and gives it a time. Gaps at the start and end
 * of the piece are filled by queueing repeats in dup_count, which later reads hand out before any
 * new decoding. Data pointers given to the caller refer to the track's own buffers and hold only
 * until the next read or close.
 */
#include "CZQAudioTrack.h"

#include "IZQAVGroup.h"
#include "mulsrc_log.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {

// A first chunk later than this, or an end missing by at least this, is filled with silence.
constexpr int64_t kFillThreshold = 500000;

// FFmpeg returns null for an unknown format, which must not reach a "%s" in the log call.
const char* sampleFormatName(AVSampleFormat f) {
  const char* name = av_get_sample_fmt_name(f);
  return name ? name : "none";
}

}  // namespace

CZQAudioTrack::CZQAudioTrack(IZQAVGroup* owner, const char* file, const char* format)
    : CZqTrack(owner, audio, file, format) {}

// close_stream leaves out_layout alone, so it is released here.
CZQAudioTrack::~CZQAudioTrack() {
  Close();
  av_channel_layout_uninit(&out_layout);
}

int CZQAudioTrack::open_stream() {
  int channels = 2;
  group->get_audio_property(&out_rate, &channels, &out_format);
  // A packed format keeps all channels in one plane, which the single output pointer and the byte
  // counts in this class rely on.
  out_format = av_get_packed_sample_fmt(out_format);
  av_channel_layout_uninit(&out_layout);
  av_channel_layout_default(&out_layout, channels);
  // For 16-bit stereo at 44100 Hz this gives 4 bytes per frame and 176400 per second. Rejecting
  // zero or less below also protects the division in chunk_duration.
  bytes_per_frame = av_get_bytes_per_sample(out_format) * channels;
  bytes_per_second = bytes_per_frame * out_rate;
  if (bytes_per_second <= 0) return -1;

  if (open_stream_of(AVMEDIA_TYPE_AUDIO) < 0) return -1;
  return make_converter(decoder->sample_rate, decoder->ch_layout, decoder->sample_fmt, true);
}

void CZQAudioTrack::close_stream() {
  swr_free(&converter);
  av_channel_layout_uninit(&in_layout);
  in_rate = 0;
  in_format = AV_SAMPLE_FMT_NONE;
  converter_flushed = false;
  chunk.clear();
  chunk_size = 0;
  chunk_time = 0;
  last_chunk.clear();
  last_size = 0;
  largest_size = 0;
  silence_buffer.clear();
  dup_count = 0;
}

int CZQAudioTrack::make_converter(int rate, const AVChannelLayout& layout, AVSampleFormat format,
                                  bool log) {
  swr_free(&converter);
  av_channel_layout_uninit(&in_layout);
  in_rate = rate;
  in_format = format;
  // An unspecified layout carries just a channel count, so the default layout for that count
  // stands in for it.
  if (layout.order == AV_CHANNEL_ORDER_UNSPEC)
    av_channel_layout_default(&in_layout, layout.nb_channels);
  else
    av_channel_layout_copy(&in_layout, &layout);
  need_resample = rate != out_rate || in_layout.nb_channels != out_layout.nb_channels;
  // Leaving converter null is the sign for convert to copy the samples unchanged.
  if (!need_resample && format == out_format) return 0;  // taken as decoded

  int rc = -1;
  if (rate > 0 && in_layout.nb_channels > 0 && format != AV_SAMPLE_FMT_NONE) {
    rc = swr_alloc_set_opts2(&converter, &out_layout, out_format, out_rate, &in_layout, format,
                             rate, 0, nullptr);
    if (rc >= 0) {
      // The options have to be in place before swr_init, which builds the resampler from them.
      av_opt_set_int(converter, "filter_size", 16, 0);
      av_opt_set_int(converter, "phase_shift", 10, 0);
      av_opt_set_int(converter, "linear_interp", 0, 0);
      av_opt_set_double(converter, "cutoff", 0.8, 0);
      rc = swr_init(converter);
    }
  }
  if (rc >= 0) return 0;
  swr_free(&converter);
  if (!log) return -1;
  if (need_resample)
    mulsrc_log(kMulsrcErrorLevel, "Can not resample %d channels @ %d Hz to %d channels @ %d Hz\r\n",
               in_layout.nb_channels, rate, out_layout.nb_channels, out_rate);
  else
    mulsrc_log(kMulsrcErrorLevel, "Cannot convert %s sample format to %s sample format\r\n",
               sampleFormatName(format), sampleFormatName(out_format));
  return -1;
}

// Returns the number of bytes placed in chunk, 0 when there is no output yet, or -1 on failure. A
// null frame drains the resampler.
int CZQAudioTrack::convert(const AVFrame* in) {
  if (in && (in->sample_rate != in_rate || in->format != in_format ||
             av_channel_layout_compare(&in->ch_layout, &in_layout) != 0)) {
    // The stream changed its format midway.
    if (make_converter(in->sample_rate, in->ch_layout, static_cast<AVSampleFormat>(in->format),
                       false) < 0)
      return -1;
  }
  if (!converter) {
    if (!in) return 0;
    int bytes = in->nb_samples * bytes_per_frame;
    // The buffer grows but does not shrink here, so its size can exceed the valid data; the
    // returned byte count is what matters.
    if (chunk.size() < static_cast<size_t>(bytes)) chunk.resize(static_cast<size_t>(bytes));
    // Input and output formats are the same packed format on this path, so data[0] holds every
    // channel: 1024 stereo 16-bit samples are 4096 bytes.
    std::memcpy(chunk.data(), in->data[0], static_cast<size_t>(bytes));
    return bytes;
  }
  int in_samples = in ? in->nb_samples : 0;
  // This is an upper bound that includes samples the resampler still holds; swr_convert returns
  // the real number.
  int room = swr_get_out_samples(converter, in_samples);
  if (room < 0) return -1;
  if (room == 0) return 0;
  size_t need = static_cast<size_t>(room) * static_cast<size_t>(bytes_per_frame);
  if (chunk.size() < need) chunk.resize(need);
  uint8_t* out = chunk.data();
  int n = swr_convert(converter, &out, room,
                      in ? const_cast<const uint8_t**>(in->extended_data) : nullptr, in_samples);
  return n < 0 ? -1 : n * bytes_per_frame;
}

int64_t CZQAudioTrack::chunk_duration(int bytes) const {
  // At 176400 bytes per second, 4096 bytes last 23220 µs after rounding.
  return std::llround(1e6 * bytes / bytes_per_second);
}

CZQAudioTrack::ChunkStep CZQAudioTrack::next_chunk() {
  for (;;) {
    int bytes = 0;
    if (decode_next()) {
      bytes = convert(frame);
      av_frame_unref(frame);
    } else if (converter && !converter_flushed) {
      // What the resampler still holds belongs to the end of the piece.
      converter_flushed = true;
      bytes = convert(nullptr);
      if (bytes == 0) return ChunkStep::end;
    } else {
      return ChunkStep::end;
    }
    if (bytes < 0) return ChunkStep::error;
    // The resampler may take a frame and give nothing back yet. Going on before packet_fresh is
    // cleared keeps the packet's time for the first chunk that does come out.
    if (bytes == 0) continue;
    // A chunk takes its packet's time; further chunks of the same packet follow on.
    int64_t next_time = chunk_time + (chunk_size > 0 ? chunk_duration(chunk_size) : 0);
    chunk_time = packet_fresh ? packet_time : next_time;
    packet_fresh = false;
    chunk_size = bytes;
    return ChunkStep::chunk;
  }
}

void CZQAudioTrack::silence(uint8_t* samples, int bytes) const {
  // Interleaved: one "channel" of every sample.
  av_samples_set_silence(&samples, 0, bytes / av_get_bytes_per_sample(out_format), 1, out_format);
}

// Hands out one queued repeat. With dup_count at 3, two silent chunks go out and then last_chunk,
// each moving cur_pts on by one chunk length.
int CZQAudioTrack::hand_out_repeat(uint8_t** data, int* size, int64_t* pts) {
  ++out_count;
  --dup_count;
  // Silence, and the chunk in hand as the last of the sequence.
  *data = dup_count == 0 ? last_chunk.data() : silence_buffer.data();
  *size = last_size;
  *pts = cur_pts;
  cur_pts += chunk_duration(last_size);
  return 1;
}

int CZQAudioTrack::Read(uint8_t** data, int* size, int64_t* pts) {
  if (!input || !decoder) return -1;
  for (;;) {
    if (dup_count > 0) return hand_out_repeat(data, size, pts);
    // Once the closing silence has been handed out, end_fill finishes the track here instead of
    // decoding again.
    if (end_fill || eof) {
      eof = 1;
      return 0;
    }
    ChunkStep step = next_chunk();
    if (step == ChunkStep::error) return -1;
    if (step == ChunkStep::end) {
      // Silence in chunks of the track's largest: a short last chunk would make a flood of tiny
      // packets.
      int fill_size = std::max(last_size, largest_size);
      int64_t d = chunk_duration(fill_size);
      int64_t missing = piece_length() - cur_pts;
      // Only a piece with a set end that has already delivered something is filled. With 1,000,000
      // µs missing and chunks of 23220 µs, 43 chunks are queued and the remainder is left out.
      if (has_end() && out_count > 0 && missing >= kFillThreshold && d > 0 && missing / d >= 1) {
        dup_count = missing / d;
        end_fill = 1;
        last_size = fill_size;
        // last_chunk is overwritten with silence as well, because the final repeat is taken from
        // it.
        last_chunk.resize(static_cast<size_t>(fill_size));
        silence(last_chunk.data(), last_size);
        silence_buffer = last_chunk;
        continue;
      }
      eof = 1;
      return 0;
    }
    // A copy is kept because the repeats outlive this pass. Only chunk_size bytes are valid, so
    // the whole buffer must not be copied.
    last_chunk.assign(chunk.begin(), chunk.begin() + chunk_size);
    last_size = chunk_size;
    largest_size = std::max(largest_size, chunk_size);
    if (first && chunk_time > kFillThreshold) {
      first = 0;
      int64_t d = chunk_duration(chunk_size);
      // A first chunk at 1,000,000 µs that lasts 23220 µs gives 43 repeats: 42 of silence, then
      // the chunk itself. If the chunk is longer than the gap the result is 0 and it goes out at
      // its own time.
      dup_count = d > 0 ? chunk_time / d : 0;
      if (dup_count >= 1) {
        silence_buffer.assign(static_cast<size_t>(last_size), 0);
        // Zero bytes are not silence in every format; unsigned 8-bit samples rest at 128.
        silence(silence_buffer.data(), last_size);
        continue;
      }
    }
    *data = chunk.data();
    *size = chunk_size;
    *pts = chunk_time;
    cur_pts = chunk_time;
    ++out_count;
    first = 0;
    // The result must be positive, since the group takes 0 to mean that no data came.
    return packet_bytes > 0 ? packet_bytes : 1;
  }
}
