// A device capture's handling of the record stream's blocks, holes included.
#include <gtest/gtest.h>

#include <vector>

#include "AudioInputHoles.h"

namespace {

constexpr size_t kChannels = 2;
constexpr size_t kFrameBytes = kChannels * sizeof(float);

// Joins everything handed on into one run of samples; the call count keeps the piece sizes
// visible, which the joined samples hide.
struct Collected {
  std::vector<float> samples;
  size_t calls = 0;
};

// frameCount is in frames, so the float range is that many times the channel count.
void collect(void* context, const float* frames, size_t frameCount) {
  auto* c = static_cast<Collected*>(context);
  c->samples.insert(c->samples.end(), frames, frames + frameCount * kChannels);
  ++c->calls;
}

struct Block {
  bool hole;
  size_t frames;
};

// The data is a ramp that starts at 1 and runs on across blocks. It holds no zero, so silence
// cannot pass for data, and a lost, doubled or swapped sample breaks the comparison.
TEST(AudioInputHoles, HolesBecomeExactlyThatMuchSilenceBetweenTheData) {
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
    float next = 1.0f;
    for (const Block& b : c.blocks) {
      std::vector<float> data(b.frames * kChannels);
      for (float& s : data) s = next++;
      // A hole is a null pointer with a byte length. The block's size is in bytes, but the silence
      // length and the result are in frames: 11 missing frames are passed as 88 bytes, go out as 4
      // + 4 + 3 and return 11.
      const size_t passed = earmark::deliverRecordBlock(
          b.hole ? nullptr : data.data(), b.frames * kFrameBytes, kFrameBytes, silence.data(),
          silence.size() / kChannels, &collect, &out);
      EXPECT_EQ(passed, b.frames) << c.name;
      if (b.hole)
        expected.insert(expected.end(), b.frames * kChannels, 0.0f);
      else
        expected.insert(expected.end(), data.begin(), data.end());
    }
    EXPECT_EQ(out.samples, expected) << c.name;
  }
}

TEST(AudioInputHoles, AHoleIsHandedOnInPiecesOfTheSilenceBuffer) {
  const std::vector<float> silence(4 * kChannels, 0.0f);
  Collected out;
  EXPECT_EQ(earmark::deliverRecordBlock(nullptr, 10 * kFrameBytes, kFrameBytes, silence.data(), 4,
                                        &collect, &out),
            10u);
  EXPECT_EQ(out.calls, 3u);  // 4 + 4 + 2 frames
  EXPECT_EQ(out.samples.size(), 10 * kChannels);
}

}  // namespace
