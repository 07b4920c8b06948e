// A piece of the audio of one file, as interleaved chunks in its group's format.
#pragma once

#include "CZqTrack.h"

#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

struct SwrContext;

class CZQAudioTrack : public CZqTrack {
 public:
  CZQAudioTrack(IZQAVGroup* group, const char* file, const char* format);
  ~CZQAudioTrack() override;

  int Read(uint8_t** data, int* size, int64_t* pts) override;

 private:
  // Outcome of asking the decoder for the next chunk of the piece.
  enum class ChunkStep { chunk, end, error };

  int open_stream() override;
  void close_stream() override;
  bool skips_leading_packets() const override { return true; }

  ChunkStep next_chunk();
  // Converts `frame` (or, without one, what the converter still holds) into `chunk`.
  int convert(const AVFrame* frame);
  // Makes the converter from the frame's format (or the decoder's) to the group's.
  int make_converter(int rate, const AVChannelLayout& layout, AVSampleFormat format, bool log);
  int64_t chunk_duration(int bytes) const;
  void silence(uint8_t* samples, int bytes) const;
  int hand_out_repeat(uint8_t** data, int* size, int64_t* pts);

  // Group format.
  int out_rate = 44100;
  AVChannelLayout out_layout{};
  AVSampleFormat out_format = AV_SAMPLE_FMT_S16;
  int bytes_per_frame = 4;
  int bytes_per_second = 0;

  // Converter input format; the converter is remade when the decoder changes it.
  SwrContext* converter = nullptr;
  int in_rate = 0;
  AVChannelLayout in_layout{};
  AVSampleFormat in_format = AV_SAMPLE_FMT_NONE;
  bool need_resample = false;

  bool converter_flushed = false;

  std::vector<uint8_t> chunk;  // converted samples of the chunk in hand
  int chunk_size = 0;
  int64_t chunk_time = 0;
  std::vector<uint8_t> last_chunk;
  int last_size = 0;
  int largest_size = 0;  // of the chunks handed out
  std::vector<uint8_t> silence_buffer;
  int64_t dup_count = 0;
};
