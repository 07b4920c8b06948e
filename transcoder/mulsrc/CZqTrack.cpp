#include "CZqTrack.h"

#include "mulsrc_log.h"
#include "zqmulsrc.h"

#include <sys/stat.h>

extern "C" {
#include <libavutil/opt.h>
}

namespace {

// Input devices (sound cards, cameras, screen grabbers, lavfi graphs) are never
// opened for a track, nor is a description read inside a description.
bool refusedFormat(const AVInputFormat* format) {
  if (format == zq_mulsrc_input_format()) return true;
  const AVClass* c = format->priv_class;
  // A format without a private class cannot declare itself a device, so it passes.
  return c && AV_IS_INPUT_DEVICE(c->category);
}

// stat follows symbolic links, so a link to a regular file passes, while directories, pipes and
// device nodes do not.
bool isRegularFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

CZqTrack::CZqTrack(IZQAVGroup* owner, zqtrack_type type, const char* file, const char* format)
    : format_name(format ? format : ""),
      file_name(file ? file : ""),
      group(owner),
      tracktype(type) {}

// close_stream() cannot be called from here, because the derived part is already destroyed and the
// function is pure virtual in this class. After a Close() the pointers are null and these calls do
// nothing.
CZqTrack::~CZqTrack() {
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&decoder);
  avformat_close_input(&input);
}

void CZqTrack::set_stream_index(int index) {
  if (index >= 0) stream_index = index;
}

// Each bound is kept on its own: after (2000000, 8000000), a call with (-1, 5000000) leaves
// 2000000 to 5000000.
void CZqTrack::set_time(int64_t start, int64_t end) {
  if (start >= 0) start_time = start;
  if (end > 0) end_time = end;
}

int64_t CZqTrack::get_duration() { return has_end() ? piece_length() : -1; }

int CZqTrack::open_input() {
  const AVInputFormat* forced = nullptr;
  bool refused = !isRegularFile(file_name);
  if (!format_name.empty()) {
    forced = av_find_input_format(format_name.c_str());
    // The order of the tests matters: a name FFmpeg does not know gives null, which must not reach
    // refusedFormat().
    refused = refused || !forced || refusedFormat(forced);
  }
  if (!refused) {
    // The "file:" prefix keeps every name a local path, never a URL or a
    // protocol, and the whitelist holds for whatever the demuxer opens itself.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    std::string url = "file:" + file_name;
    int rc = avformat_open_input(&input, url.c_str(), forced, &options);
    av_dict_free(&options);
    if (rc < 0) {
      input = nullptr;
      refused = true;
    } else if (refusedFormat(input->iformat)) {
      // Without a forced name the format is known only after probing, so the same refusal is
      // applied again to what was found.
      avformat_close_input(&input);
      refused = true;
    }
  }
  if (refused) {
    mulsrc_log(kMulsrcErrorLevel, "Failed Open File [%s]!\r\n", file_name.c_str());
    return -1;
  }
  // On failure the input stays open here; Open() answers the -1 with Close(), which frees it.
  if (avformat_find_stream_info(input, nullptr) < 0) {
    mulsrc_log(kMulsrcErrorLevel, "Failed find stream info!\r\n");
    return -1;
  }
  // A seek that fails leaves the file at its start; packets before the piece are skipped.
  if (start_time != 0) av_seek_frame(input, -1, start_time, AVSEEK_FLAG_BACKWARD);
  return 0;
}

int CZqTrack::Open() {
  if (file_name.empty()) return -1;
  Close();
  eof = 0;
  end_fill = 0;
  cur_pts = 0;
  out_count = 0;
  prev_packet_ts = AV_NOPTS_VALUE;
  prev_packet_duration = 0;
  // open_stream() needs the open input, so it runs only when open_input() succeeded. Close() then
  // clears whatever a failed attempt had already allocated.
  if (open_input() < 0 || open_stream() < 0) {
    Close();
    return -1;
  }
  first = 1;
  return 0;
}

// The derived part goes first, while decoder and input still exist. Each free call also nulls its
// pointer, so closing twice does no harm. The eof flag and the counters keep their values until
// the next Open().
void CZqTrack::Close() {
  close_stream();
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&decoder);
  avformat_close_input(&input);
  chosen_stream = -1;
  draining = false;
  packet_time = AV_NOPTS_VALUE;
  packet_fresh = false;
  packet_bytes = 0;
}

// A wanted index that is out of range or of another media type falls back to the first fitting
// stream. With streams video, audio, audio and media audio, index 2 gives 2, while 0 or 5 gives 1.
int CZqTrack::open_stream_of(AVMediaType media) {
  chosen_stream = -1;
  if (stream_index >= 0 && stream_index < static_cast<int>(input->nb_streams) &&
      input->streams[stream_index]->codecpar->codec_type == media)
    chosen_stream = stream_index;
  for (unsigned i = 0; chosen_stream < 0 && i < input->nb_streams; ++i)
    if (input->streams[i]->codecpar->codec_type == media) chosen_stream = static_cast<int>(i);
  for (unsigned i = 0; i < input->nb_streams; ++i)
    if (static_cast<int>(i) != chosen_stream) input->streams[i]->discard = AVDISCARD_ALL;
  if (chosen_stream < 0 || open_decoder(input->streams[chosen_stream]) < 0) return -1;
  packet = av_packet_alloc();
  frame = av_frame_alloc();
  return packet && frame ? 0 : -1;
}

bool CZqTrack::decode_next() {
  for (;;) {
    int rc = avcodec_receive_frame(decoder, frame);
    if (rc == 0) return true;
    if (rc == AVERROR_EOF || draining) return false;
    // The decoder wants input, or dropped a packet it could not decode.
    int64_t t = 0;
    if (read_piece_packet(&t) != PacketStep::taken) {
      // The null packet makes the decoder give out the frames it still holds. From then on
      // draining stops further reads, which would otherwise go on into packets behind the end of
      // the piece.
      avcodec_send_packet(decoder, nullptr);
      draining = true;
      continue;
    }
    int bytes = packet->size;
    // A packet the decoder refuses is dropped.
    if (avcodec_send_packet(decoder, packet) == 0) {
      packet_time = t;
      packet_fresh = true;
      packet_bytes = bytes;
    }
    // The decoder holds its own reference to the data, so the packet can be emptied for the next
    // read.
    av_packet_unref(packet);
  }
}

int CZqTrack::open_decoder(AVStream* stream) {
  const AVCodecParameters* par = stream->codecpar;
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (decoder && avcodec_parameters_to_context(decoder, par) >= 0) {
    decoder->pkt_timebase = stream->time_base;
    if (avcodec_open2(decoder, codec, nullptr) >= 0) return 0;
  }
  const AVCodecDescriptor* d = avcodec_descriptor_get(par->codec_id);
  mulsrc_log(kMulsrcErrorLevel, "Failed Open codec [%s]!\r\n",
             codec ? codec->name
             : d   ? d->name
                   : "");
  avcodec_free_context(&decoder);
  return -1;
}

// With a time base of 1/90000, start_time 8000000 and no offset, stream time 900000 is 10000000 µs
// in the file and 2000000 in the piece.
int64_t CZqTrack::piece_time(int64_t stream_ts) const {
  const AVStream* st = input->streams[chosen_stream];
  return av_rescale_q(stream_ts, st->time_base, AV_TIME_BASE_Q) + offset_ts - start_time;
}

int64_t CZqTrack::packet_file_time(const AVPacket* packet) {
  // Decoding times rise in file order, while presentation times jump where pictures are reordered
  // and could pass the end of the piece too early.
  int64_t ts = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
  if (ts == AV_NOPTS_VALUE) {
    // The first packet without a time is taken to lie at start_time. With a time base of 1/1000,
    // start_time 2000000 and packets lasting 40, untimed packets get 2000, 2040, 2080.
    if (prev_packet_ts == AV_NOPTS_VALUE) {
      const AVStream* st = input->streams[chosen_stream];
      prev_packet_ts = av_rescale_q(start_time, AV_TIME_BASE_Q, st->time_base);
    }
    ts = prev_packet_ts + prev_packet_duration;
  }
  prev_packet_ts = ts;
  prev_packet_duration = packet->duration > 0 ? packet->duration : 0;
  return ts;
}

CZqTrack::PacketStep CZqTrack::read_piece_packet(int64_t* time) {
  for (;;) {
    // A read error ends the file the same way its end does.
    if (av_read_frame(input, packet) < 0) return PacketStep::end_of_file;
    // Discarding is up to the demuxer, so packets of other streams can still arrive and are
    // skipped here.
    if (packet->stream_index != chosen_stream) {
      av_packet_unref(packet);
      continue;
    }
    int64_t t = piece_time(packet_file_time(packet));
    // Packets with times below zero are kept when the piece starts at 0 without a negative offset,
    // and once out_count has left 0.
    if (out_count == 0 && (start_time > 0 || offset_ts < 0) && t < 0 && skips_leading_packets()) {
      av_packet_unref(packet);
      continue;
    }
    // The end is inclusive: for a piece from 2 s to 5 s, a packet at 3000000 is taken and one at
    // 3040000 ends it. A length of zero or below sets no limit.
    if (!has_end() || piece_length() <= 0 || t <= piece_length()) {
      *time = t;
      return PacketStep::taken;
    }
    av_packet_unref(packet);
    return PacketStep::end_of_piece;
  }
}
