// The multi-source reader against the floor under it: the same MP3 decoded by
// libavcodec alone. The ratio of the two times is the reader's own cost
// (conversion to the group's format, cutting, copies into packets).
#include "zqmulsrc.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

// The input shared by both benchmarks: a 60 s MP3 and the description that cuts it. Failure to
// make the MP3 aborts, as there would be nothing to measure.
struct Media {
  std::string dir, mp3, xml;
  Media() {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/earmark-bench-mulsrc-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    dir = pattern;
    mp3 = dir + "/tone.mp3";
    xml = dir + "/my.xml";
    std::string cmd =
        "ffmpeg -v error -nostdin -y -f lavfi -i sine=f=440:d=60 -ac 2 -b:a 128k " + mp3;
    if (std::system(cmd.c_str()) != 0) std::abort();
    // Three pieces, 50 s in all, as an edit of three clips writes them.
    std::ofstream(xml) << "<zqmulsrc><zqgroup type=\"audio\" sample_rate=\"44100\" channels=\"2\">"
                       << "<zqtrack file=\"" << mp3 << "\" start=\"0\" end=\"20\"/>"
                       << "<zqtrack file=\"" << mp3 << "\" start=\"25\" end=\"45\"/>"
                       << "<zqtrack file=\"" << mp3 << "\" start=\"50\" end=\"60\"/>"
                       << "</zqgroup></zqmulsrc>";
  }
  ~Media() {
    std::remove(mp3.c_str());
    std::remove(xml.c_str());
    rmdir(dir.c_str());
  }
};

const Media& media() {
  // Built on the first call and removed at exit. Both benchmarks call this ahead of their timed
  // loop, so the ffmpeg run is not measured.
  static Media m;
  return m;
}

void BM_ReadDescription(benchmark::State& state) {
  const Media& m = media();
  AVPacket* pkt = av_packet_alloc();
  int64_t bytes = 0;
  for (auto _ : state) {
    AVFormatContext* ic = nullptr;
    if (avformat_open_input(&ic, m.xml.c_str(), zq_mulsrc_input_format(), nullptr) < 0) {
      state.SkipWithError("open failed");
      break;
    }
    while (av_read_frame(ic, pkt) >= 0) {
      bytes += pkt->size;
      // The one packet is reused for every read; its data must be released each time or memory
      // would grow with the length of the audio.
      av_packet_unref(pkt);
    }
    avformat_close_input(&ic);
  }
  av_packet_free(&pkt);
  // 176400 is 44100 frames of 2 channels at 2 bytes each, so the 50 s of the description come to
  // 8820000 bytes. kAvgIterations divides the total by the number of iterations.
  state.SetBytesProcessed(bytes);
  state.counters["audio_s"] =
      benchmark::Counter(static_cast<double>(bytes) / 176400.0, benchmark::Counter::kAvgIterations);
}

// This decodes the whole 60 s of the file while the description covers 50 s, so the two times
// compare per second of audio_s, not directly.
void BM_DecodeFileAlone(benchmark::State& state) {
  const Media& m = media();
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  int64_t samples = 0;
  for (auto _ : state) {
    AVFormatContext* ic = nullptr;
    if (avformat_open_input(&ic, m.mp3.c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(ic, nullptr) < 0) {
      state.SkipWithError("open failed");
      break;
    }
    const AVCodec* codec = avcodec_find_decoder(ic->streams[0]->codecpar->codec_id);
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(dec, ic->streams[0]->codecpar);
    dec->pkt_timebase = ic->streams[0]->time_base;
    avcodec_open2(dec, codec, nullptr);
    while (av_read_frame(ic, pkt) >= 0) {
      // One packet may yield no frame or several, so the decoder is emptied before the next packet
      // goes in.
      if (avcodec_send_packet(dec, pkt) == 0)
        while (avcodec_receive_frame(dec, frame) == 0) samples += frame->nb_samples;
      av_packet_unref(pkt);
    }
    avcodec_free_context(&dec);
    avformat_close_input(&ic);
  }
  av_packet_free(&pkt);
  av_frame_free(&frame);
  // nb_samples counts per channel, so the rate alone is the divisor: 1152 samples are about 0.026
  // s whether mono or stereo.
  state.counters["audio_s"] = benchmark::Counter(static_cast<double>(samples) / 44100.0,
                                                 benchmark::Counter::kAvgIterations);
}

}  // namespace

BENCHMARK(BM_ReadDescription)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeFileAlone)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
