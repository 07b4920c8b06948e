// How a record stream hands its blocks on, holes included (device input and
// the engine's capture both read through it).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "PulseRecordStream.h"

namespace {

constexpr size_t kChannels = 2;
// Two floats of 4 bytes, so 8 bytes a frame.
constexpr size_t kFrameBytes = kChannels * sizeof(float);

// The blocks are joined into one run of samples, which hides where they were cut; `calls` keeps
// the number of pieces.
struct Collected {
  std::vector<float> samples;
  size_t calls = 0;
};

// One peeked block through the stream's hand-on, collected as samples.
size_t handOn(const float* data, size_t bytes, const std::vector<float>& silence, Collected& out) {
  // Sizes go in as bytes: the tests' silence of 4 frames is 32. A null `data` with a size marks a
  // hole, as PulseAudio's peek reports it, and the result is the number of bytes passed on.
  return earmark::PulseRecordStream::handOn(
      data, bytes, kFrameBytes, reinterpret_cast<const uint8_t*>(silence.data()),
      silence.size() * sizeof(float), [&out](const void* block, size_t count) {
        const auto* samples = static_cast<const float*>(block);
        out.samples.insert(out.samples.end(), samples, samples + count / sizeof(float));
        ++out.calls;
      });
}

struct Block {
  bool hole;
  size_t frames;
};

TEST(RecordStreamHoles, HolesBecomeExactlyThatMuchSilenceBetweenTheData) {
  const std::vector<float> silence(4 * kChannels, 0.0f);  // a short buffer: holes take pieces
  struct Case {
    const char* name;
    std::vector<Block> blocks;
  } cases[] = {
      {"data only", {{false, 5}}},
      {"hole shorter than the silence buffer", {{false, 3}, {true, 2}, {false, 3}}},
      {"hole as long as the silence buffer", {{true, 4}}},
      {"hole of many pieces", {{false, 1}, {true, 11}, {false, 2}, {true, 9}}},
      {"empty hole", {{true, 0}, {false, 2}}},
  };
  for (const Case& c : cases) {
    Collected out;
    std::vector<float> expected;
    // Counting from 1 keeps every data sample apart from silence and from the others, so a lost,
    // repeated or swapped block shows. Holes advance the count too: blocks of 3, 2 (hole) and 3
    // frames expect 1 to 6, four zeros, then 11 to 16.
    float next = 1.0f;
    for (const Block& b : c.blocks) {
      std::vector<float> data(b.frames * kChannels);
      for (float& s : data) s = next++;
      const size_t passed =
          handOn(b.hole ? nullptr : data.data(), b.frames * kFrameBytes, silence, out);
      // Holes count in full, so a caller adding up the results stays in step with the stream's
      // time.
      EXPECT_EQ(passed, b.frames * kFrameBytes) << c.name;
      if (b.hole)
        expected.insert(expected.end(), b.frames * kChannels, 0.0f);
      else
        expected.insert(expected.end(), data.begin(), data.end());
    }
    EXPECT_EQ(out.samples, expected) << c.name;
  }
}

// The joined samples cannot show the cutting, so the calls are counted here.
TEST(RecordStreamHoles, AHoleIsHandedOnInPiecesOfTheSilenceBuffer) {
  const std::vector<float> silence(4 * kChannels, 0.0f);
  Collected out;
  EXPECT_EQ(handOn(nullptr, 10 * kFrameBytes, silence, out), 10 * kFrameBytes);
  EXPECT_EQ(out.calls, 3u);  // 4 + 4 + 2 frames
  EXPECT_EQ(out.samples.size(), 10 * kChannels);
}

}  // namespace
