#include "sine_jumps.h"

#include "bench_process.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace earmark::bench {
namespace {

constexpr float kSilent = 1e-4f;

struct Gap {
  double millis;
  const char* kind;
};

// A run of silence from `start` in a sine of `omega` rad/sample. After an
// underrun of the application the server played silence and the sine goes on
// where it stopped (it is late); silence that stands for audio the capture
// lost keeps the time, and the sine goes on as if it had played. The sine is
// continued from the two samples before the gap by its recurrence and
// compared with what follows under both readings.
Gap classifyGap(const std::vector<float>& a, size_t start, double omega) {
  size_t end = start;
  while (end < a.size() && std::fabs(a[end]) < kSilent) ++end;
  const size_t length = end - start;
  const double millis = double(length) * 1000 / 48000;
  constexpr size_t kCompare = 32;
  if (start < 2 || end + kCompare > a.size()) return {millis, "at an end of the file"};
  const double c2 = 2 * std::cos(omega);
  std::vector<double> y{a[start - 2], a[start - 1]};
  while (y.size() < length + kCompare + 2) y.push_back(c2 * y[y.size() - 1] - y[y.size() - 2]);
  double late = 0, kept = 0;
  for (size_t j = 0; j < kCompare; ++j) {
    late += std::pow(a[end + j] - y[2 + j], 2);
    kept += std::pow(a[end + j] - y[2 + length + j], 2);
  }
  if (late < 1e-3 && late < kept)
    return {millis, "the application's underrun (its sine goes on late)"};
  if (kept < 1e-3) return {millis, "capture lost audio, filled with silence (the sine keeps time)"};
  return {millis, "audio lost around silence"};
}

}  // namespace

std::vector<float> decodeMono48k(const std::string& file) {
  const std::string raw = commandOutput({"ffmpeg", "-nostdin", "-v", "error", "-i", file, "-ac",
                                         "1", "-ar", "48000", "-f", "f32le", "-"});
  std::vector<float> out(raw.size() / sizeof(float));
  std::memcpy(out.data(), raw.data(), out.size() * sizeof(float));
  return out;
}

int reportSineJumps(const std::string& label, const std::vector<float>& audio, double frequency) {
  float peak = 0;
  for (float v : audio) peak = std::max(peak, std::fabs(v));
  size_t first = 0, last = audio.size();
  while (first < last && std::fabs(audio[first]) < 0.01f) ++first;
  while (last > first && std::fabs(audio[last - 1]) < 0.01f) --last;
  const double omega = 2 * M_PI * frequency / 48000;
  const double step = peak * omega;
  std::vector<size_t> at;
  for (size_t k = first + 1; k < last; ++k)
    if (std::fabs(audio[k] - audio[k - 1]) > 1.5 * step) at.push_back(k);
  std::printf("%s: %.2f s of %.1f Hz, %zu discontinuities\n", label.c_str(),
              double(last - first) / 48000, frequency, at.size());
  for (size_t k : at) {
    // A jump into silence: whose silence it was tells where the fault lies.
    if (k + 1 >= last || std::fabs(audio[k]) >= kSilent || std::fabs(audio[k + 1]) >= kSilent) {
      if (k < 2 || std::fabs(audio[k - 1]) >= kSilent)
        std::printf("  at %.3f s: lost or repeated samples\n", double(k - first) / 48000);
      continue;  // the jump out of a silence is told with the jump into it
    }
    const Gap gap = classifyGap(audio, k, omega);
    std::printf("  at %.3f s: %.1f ms of silence, %s\n", double(k - first) / 48000, gap.millis,
                gap.kind);
  }
  return int(at.size());
}

}  // namespace earmark::bench
