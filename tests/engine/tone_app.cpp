// A test application: plays generated sine tones through libpulse.
//   earmark-tone-* [--freq HZ] [--seconds S] [--stream RATE:HZ]... [--channels N]
//                  [--pause-at S --pause-for S [--pause-close]] [--buffer-ms MS]
//                  [--mark-file PATH] [--sweep HZ_PER_S]
// Each --stream adds a playback stream of its own; without one there is a
// single stream at 48 kHz. A pause stops writing (the server then plays
// silence), or with --pause-close closes the stream and opens a new one.
// --buffer-ms sets the stream's target buffer (default 50 ms, so pauses are
// heard at once); a media player keeps about a second or more, which a busy
// machine cannot starve. --mark-file receives the monotonic time (µs) at
// which the tone comes back after the pause. --sweep raises the frequency linearly with the
// stream's frames (a new stream after --pause-close goes on where the last
// ended), so the frequency heard tells the position in the tone.
#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#ifndef TONE_DEFAULT_FREQ
#define TONE_DEFAULT_FREQ 440.0
#endif

namespace {

struct Options {
  double seconds = 5.0;
  int channels = 2;
  double pauseAt = -1, pauseFor = 0;
  bool pauseClose = false;
  std::string markFile;
  unsigned bufferMs = 50;
  double sweep = 0;                                  // Hz per second
  std::vector<std::pair<unsigned, double>> streams;  // rate, frequency
};

pa_simple* openStream(const char* name, unsigned rate, int channels, unsigned bufferMs) {
  pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, rate, static_cast<uint8_t>(channels)};
  const auto target =
      static_cast<uint32_t>(uint64_t(rate) * unsigned(channels) * 4 * bufferMs / 1000);
  pa_buffer_attr attr{uint32_t(-1), target, uint32_t(-1), uint32_t(-1), uint32_t(-1)};
  int error = 0;
  pa_simple* s = pa_simple_new(nullptr, name, PA_STREAM_PLAYBACK, nullptr, "tone", &spec, nullptr,
                               &attr, &error);
  if (!s) std::fprintf(stderr, "tone: %s\n", pa_strerror(error));
  return s;
}

int play(const Options& o, unsigned rate, double freq, const char* name) {
  pa_simple* s = openStream(name, rate, o.channels, o.bufferMs);
  if (!s) return 1;
  const size_t block = rate / 100;  // 10 ms
  std::vector<float> buf(block * size_t(o.channels));
  const uint64_t total = uint64_t(o.seconds * rate);
  const uint64_t pauseFrame = o.pauseAt >= 0 ? uint64_t(o.pauseAt * rate) : UINT64_MAX;
  uint64_t frame = 0;
  bool paused = false;
  int error = 0;
  while (frame < total) {
    if (!paused && frame >= pauseFrame) {
      paused = true;
      pa_simple_drain(s, &error);
      if (o.pauseClose) {
        pa_simple_free(s);
        s = nullptr;
      }
      std::this_thread::sleep_for(std::chrono::duration<double>(o.pauseFor));
      if (!s && !(s = openStream(name, rate, o.channels, o.bufferMs))) return 1;
      if (!o.markFile.empty()) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (FILE* f = std::fopen(o.markFile.c_str(), "w")) {
          std::fprintf(f, "%lld\n", (long long)now.tv_sec * 1000000 + now.tv_nsec / 1000);
          std::fclose(f);
        }
      }
    }
    size_t n = size_t(std::min<uint64_t>(block, total - frame));
    if (!paused && frame + n > pauseFrame) n = size_t(pauseFrame - frame);
    for (size_t i = 0; i < n; ++i) {
      const double t = double(frame + i) / rate;
      float v = 0.5f * float(std::sin(2.0 * M_PI * (freq * t + o.sweep * t * t / 2)));
      for (int c = 0; c < o.channels; ++c) buf[i * size_t(o.channels) + size_t(c)] = v;
    }
    if (pa_simple_write(s, buf.data(), n * size_t(o.channels) * sizeof(float), &error) < 0) {
      std::fprintf(stderr, "tone: %s\n", pa_strerror(error));
      pa_simple_free(s);
      return 1;
    }
    frame += n;
  }
  pa_simple_drain(s, &error);
  pa_simple_free(s);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  double freq = TONE_DEFAULT_FREQ;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : "0"; };
    if (a == "--freq")
      freq = std::atof(next());
    else if (a == "--seconds")
      o.seconds = std::atof(next());
    else if (a == "--channels")
      o.channels = std::atoi(next());
    else if (a == "--pause-at")
      o.pauseAt = std::atof(next());
    else if (a == "--pause-for")
      o.pauseFor = std::atof(next());
    else if (a == "--mark-file")
      o.markFile = next();
    else if (a == "--pause-close")
      o.pauseClose = true;
    else if (a == "--sweep")
      o.sweep = std::atof(next());
    else if (a == "--buffer-ms")
      o.bufferMs = unsigned(std::max(1, std::atoi(next())));
    else if (a == "--stream") {
      unsigned rate = 0;
      double f = 0;
      if (std::sscanf(next(), "%u:%lf", &rate, &f) == 2) o.streams.push_back({rate, f});
    }
  }
  if (o.streams.empty()) o.streams.push_back({48000, freq});
  std::vector<std::thread> threads;
  std::vector<int> results(o.streams.size(), 0);
  for (size_t i = 0; i < o.streams.size(); ++i)
    threads.emplace_back(
        [&, i] { results[i] = play(o, o.streams[i].first, o.streams[i].second, argv[0]); });
  for (auto& t : threads) t.join();
  for (int r : results)
    if (r) return r;
  return 0;
}
