/*
 * Builds a tone file whose pitch changes every 2 s and measures pitch in an output, so a test can
 * tell which part of the source landed where.
 */
#include "editor_fixtures.h"

#include "AudioDecoder.h"
#include "media_fixtures.h"

#include <sstream>
#include <vector>

namespace edtest {

std::string makeSegments(const std::string& name, const std::string& extra) {
  std::vector<std::string> args = {
      "-f",  "lavfi", "-i", "aevalsrc=0.5*sin(2*PI*(300+200*floor(t/2))*t):s=44100:d=10",
      "-ac", "2"};
  std::istringstream words(extra);
  // Splits at whitespace only, without quoting, so an option value cannot contain a space.
  for (std::string w; words >> w;) args.push_back(w);
  return earmark::test::makeMedia(name, args);
}

double toneFrequency(const std::string& path, int64_t fromMs, int64_t toMs) {
  std::string error;
  auto decoder = earmark::AudioDecoder::open(path, {0, 1}, &error);
  if (!decoder) return -1;
  const int rate = decoder->sampleRate();
  std::vector<float> all, piece;
  while (decoder->read(piece)) {
    all.insert(all.end(), piece.begin(), piece.end());
    piece.clear();
  }
  const auto from = static_cast<size_t>(fromMs * rate / 1000);
  // A range past the end is cut to the decoded samples, and the division below uses the cut
  // length.
  const auto to = std::min(all.size(), static_cast<size_t>(toMs * rate / 1000));
  if (to <= from + 1) return -1;
  int crossings = 0;
  for (size_t i = from + 1; i < to; ++i)
    if ((all[i - 1] < 0) != (all[i] < 0)) ++crossings;
  // Each cycle crosses zero twice: 1400 crossings in 61740 samples at 44100 Hz (1.4 s) give 500
  // Hz.
  return crossings / 2.0 / (static_cast<double>(to - from) / rate);
}

}  // namespace edtest
