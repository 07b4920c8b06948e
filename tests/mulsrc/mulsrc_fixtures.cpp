/*
 * Prepares media and description files in one temporary folder and drains a description through
 * libavformat into plain structs. Paths from makeMedia go into the description text,
 * writeDescription saves that text, and readDescription opens the saved path, copies the stream
 * parameters and then reads packets until av_read_frame fails. The byte and duration helpers work
 * on those copies, so a Reading stays valid after the input is closed.
 */
#include "mulsrc_fixtures.h"

#include "test_env.h"
#include "zqmulsrc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

extern "C" {
#include <libavformat/avformat.h>
}

namespace fs = std::filesystem;

namespace mulsrc_test {

namespace {

struct MediaFolder {
  std::string path;
  MediaFolder() {
    std::string pattern = (fs::temp_directory_path() / "earmark-mulsrc-XXXXXX").string();
    // mkdtemp rewrites the X characters in place, so the path is taken only on success. After a
    // failure it stays empty and the destructor removes nothing.
    if (mkdtemp(pattern.data())) path = pattern;
  }
  ~MediaFolder() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

}  // namespace

const std::string& mediaDir() {
  static MediaFolder folder;
  return folder.path;
}

std::string makeMedia(const std::string& name, const std::vector<std::string>& args) {
  std::string out = mediaDir() + "/" + name;
  // An existing file is returned whatever the arguments are, so one name must stand for one set of
  // arguments within a test binary.
  if (fs::exists(out)) return out;
  std::vector<std::string> words = {"ffmpeg", "-hide_banner", "-loglevel",
                                    "error",  "-nostdin",     "-y"};
  words.insert(words.end(), args.begin(), args.end());
  words.push_back(out);
  std::vector<const char*> argv;
  // The pointers borrow from words, which must not change before the program has run.
  for (const std::string& w : words) argv.push_back(w.c_str());
  argv.push_back(nullptr);
  EXPECT_EQ(earmark::test::runCommand(argv.data()), 0) << "ffmpeg could not make " << name;
  return out;
}

std::string writeDescription(const std::string& name, const std::string& body) {
  std::string path = mediaDir() + "/" + name;
  std::ofstream(path) << "<?xml version=\"1.0\"?>\n<zqmulsrc>\n" << body << "\n</zqmulsrc>\n";
  return path;
}

size_t Reading::bytes(int stream) const {
  size_t n = 0;
  for (const Packet& p : packets)
    if (p.stream == stream) n += static_cast<size_t>(p.size);
  return n;
}

double Reading::audioSeconds(int stream) const {
  if (stream < 0 || static_cast<size_t>(stream) >= streams.size()) return 0;
  const StreamInfo& s = streams[static_cast<size_t>(stream)];
  if (s.block_align <= 0 || s.sample_rate <= 0) return 0;
  // For 16-bit stereo at 44.1 kHz, 176400 bytes / 4 / 44100 give 1 second.
  return static_cast<double>(bytes(stream)) / s.block_align / s.sample_rate;
}

Reading readDescription(const std::string& description, bool keep_data) {
  Reading r;
  AVFormatContext* ic = nullptr;
  r.open_result = avformat_open_input(&ic, description.c_str(), zq_mulsrc_input_format(), nullptr);
  // On failure avformat_open_input has already freed the context, so there is nothing to close.
  if (r.open_result < 0) return r;
  r.duration = ic->duration;
  for (unsigned i = 0; i < ic->nb_streams; ++i) {
    const AVStream* st = ic->streams[i];
    StreamInfo s;
    s.type = st->codecpar->codec_type;
    s.codec = st->codecpar->codec_id;
    s.format = st->codecpar->format;
    s.sample_rate = st->codecpar->sample_rate;
    s.channels = st->codecpar->ch_layout.nb_channels;
    s.width = st->codecpar->width;
    s.height = st->codecpar->height;
    s.time_base = st->time_base;
    s.avg_frame_rate = st->avg_frame_rate;
    s.pts_wrap_bits = st->pts_wrap_bits;
    s.block_align = st->codecpar->block_align;
    r.streams.push_back(s);
  }
  AVPacket* pkt = av_packet_alloc();
  for (;;) {
    int rc = av_read_frame(ic, pkt);
    if (rc < 0) {
      r.end_result = rc;
      break;
    }
    Packet p;
    p.stream = pkt->stream_index;
    p.pts = pkt->pts;
    p.duration = pkt->duration;
    p.size = pkt->size;
    if (keep_data) p.data.assign(pkt->data, pkt->data + pkt->size);
    r.packets.push_back(std::move(p));
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  avformat_close_input(&ic);
  return r;
}

}  // namespace mulsrc_test
