// Media files made once per test binary with the ffmpeg program, and a reader
// that opens a description through the "zqmulsrc" input format.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

namespace mulsrc_test {

// A folder for the binary's media, removed at exit.
const std::string& mediaDir();
// Makes `name` in mediaDir() with ffmpeg and these arguments after "-y" (once).
std::string makeMedia(const std::string& name, const std::vector<std::string>& args);
// A description file in mediaDir() with `body` inside a root element.
std::string writeDescription(const std::string& name, const std::string& body);

struct Packet {
  int stream = -1;
  int64_t pts = 0;
  int64_t duration = 0;
  int size = 0;
  std::vector<uint8_t> data;
};

struct StreamInfo {
  int type = -1;  // AVMediaType
  int codec = 0;  // AVCodecID
  int format = -1;
  int sample_rate = 0;
  int channels = 0;
  int width = 0;
  int height = 0;
  AVRational time_base{0, 1};
  AVRational avg_frame_rate{0, 1};
  int pts_wrap_bits = 0;
  int block_align = 0;
};

struct Reading {
  int open_result = 0;   // avformat_open_input
  int end_result = 0;    // the av_read_frame result that ended the input
  int64_t duration = 0;  // of the input
  std::vector<StreamInfo> streams;
  std::vector<Packet> packets;

  size_t bytes(int stream = 0) const;
  // Seconds of the audio on `stream`, from its byte count.
  double audioSeconds(int stream = 0) const;
};

// Opens `description` as "zqmulsrc" and reads every packet; packet data is
// kept when `keep_data` is set.
Reading readDescription(const std::string& description, bool keep_data = false);

}  // namespace mulsrc_test
