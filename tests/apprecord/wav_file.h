// A WAV file of a known length for the tests of the record bin's durations.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace earmark::test {

// A 16-bit mono WAV file of `frames` frames of silence.
inline void writeWav(const std::string& path, uint32_t rate, uint32_t frames) {
  std::ofstream out(path, std::ios::binary);
  auto word = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.put(char((v >> (8 * i)) & 0xff));
  };
  out << "RIFF";
  word(36 + frames * 2, 4);
  out << "WAVEfmt ";
  word(16, 4), word(1, 2), word(1, 2), word(rate, 4), word(rate * 2, 4), word(2, 2), word(16, 2);
  out << "data";
  word(frames * 2, 4);
  for (uint32_t i = 0; i < frames; ++i) word(0, 2);
}

}  // namespace earmark::test
