// What audio and video tracks share: the input file, the chosen stream and its
// decoder, and the choice of packets that belong to the piece.
#pragma once

#include "IZqTrack.h"

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

class IZQAVGroup;

class CZqTrack : public IZqTrack {
 public:
  CZqTrack(IZQAVGroup* group, zqtrack_type type, const char* file, const char* format);
  // Derived classes call Close() in their destructors.
  ~CZqTrack() override;

  zqtrack_type get_tracktype() override { return tracktype; }
  int is_eof() override { return eof; }
  int Open() override;
  void Close() override;
  void set_offset_ts(int64_t offset) override { offset_ts = offset; }
  void set_stream_index(int index) override;
  void set_time(int64_t start, int64_t end) override;
  int64_t get_duration() override;

 protected:
  // What the next packet of the file means for the piece.
  enum class PacketStep { taken, end_of_file, end_of_piece };

  // Picks the stream and opens its decoder, after the file is open.
  virtual int open_stream() = 0;
  // Frees what the audio or video part allocated.
  virtual void close_stream() = 0;
  // Whether packets before the piece are dropped unread (audio) or decoded so
  // that the first picture of the piece can be built from its key frame (video).
  virtual bool skips_leading_packets() const = 0;

  // Chooses the first stream of `media` (or `stream_index` when it is one),
  // discards the others and opens its decoder.
  int open_stream_of(AVMediaType media);
  // The next decoded frame of the piece into `frame`; false once the decoder
  // has handed out everything of the packets taken.
  bool decode_next();
  // A time of the chosen stream's time base as µs relative to the piece.
  int64_t piece_time(int64_t stream_ts) const;
  bool has_end() const { return end_time >= 0; }
  int64_t piece_length() const { return end_time - start_time; }

  std::string format_name;
  std::string file_name;
  int64_t start_time = 0;
  int64_t end_time = -1;
  int stream_index = -1;
  AVFormatContext* input = nullptr;
  AVCodecContext* decoder = nullptr;
  IZQAVGroup* group;
  zqtrack_type tracktype;
  int eof = 0;
  int first = 0;
  int64_t cur_pts = 0;
  int64_t offset_ts = 0;
  int end_fill = 0;
  int64_t out_count = 0;
  int chosen_stream = -1;
  AVFrame* frame = nullptr;
  int64_t packet_time = AV_NOPTS_VALUE;  // of the last packet sent to the decoder
  bool packet_fresh = false;             // nothing came out of that packet yet
  int packet_bytes = 0;

 private:
  int open_input();
  int open_decoder(AVStream* stream);
  // Reads the next packet of the chosen stream into `packet` and its time
  // relative to the piece into `time`; only `taken` leaves a packet.
  PacketStep read_piece_packet(int64_t* time);
  int64_t packet_file_time(const AVPacket* packet);

  AVPacket* packet = nullptr;
  bool draining = false;  // the decoder was told the piece has ended

  bool closed = false;
  // Times given to packets that carry none: the previous packet's time plus its duration.
  int64_t prev_packet_ts = AV_NOPTS_VALUE;
  int64_t prev_packet_duration = 0;
};
