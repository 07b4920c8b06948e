// The "vol" gain on the sample formats an encoder takes.
#include "audio_volume.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace earmark::transcoder {
namespace {

// Scales samples in place by a gain in 256ths, so 256 leaves them alone and 512 doubles them.
// Signed 16-bit and 32-bit results are clipped to their range, and unsigned 8-bit samples are
// scaled around their midpoint of 128. Planar formats take one buffer per channel, interleaved
// ones a single buffer.
TEST(AudioVolume, ScalesAndClipsEachFormat) {
  int16_t s16[4] = {1000, -1000, 30000, -30000};
  uint8_t* p = reinterpret_cast<uint8_t*>(s16);
  applyVolume(&p, 1, 4, AV_SAMPLE_FMT_S16, 512);
  EXPECT_EQ(s16[0], 2000);
  EXPECT_EQ(s16[1], -2000);
  EXPECT_EQ(s16[2], INT16_MAX);
  EXPECT_EQ(s16[3], INT16_MIN);

  uint8_t u8[2] = {128 + 10, 128 - 100};
  uint8_t* pu = u8;
  applyVolume(&pu, 1, 2, AV_SAMPLE_FMT_U8, 128);
  EXPECT_EQ(u8[0], 128 + 5);
  EXPECT_EQ(u8[1], 128 - 50);

  float left[2] = {0.5f, -1.0f}, right[2] = {0.25f, 0.0f};
  uint8_t* planes[2] = {reinterpret_cast<uint8_t*>(left), reinterpret_cast<uint8_t*>(right)};
  applyVolume(planes, 2, 2, AV_SAMPLE_FMT_FLTP, 64);
  EXPECT_FLOAT_EQ(left[0], 0.125f);
  EXPECT_FLOAT_EQ(left[1], -0.25f);
  EXPECT_FLOAT_EQ(right[0], 0.0625f);

  // Four times this value no longer fits in 32 bits, so the product needs a wider type before it
  // is clipped.
  int32_t s32[1] = {INT32_MAX / 2 + 10};
  uint8_t* p32 = reinterpret_cast<uint8_t*>(s32);
  applyVolume(&p32, 1, 1, AV_SAMPLE_FMT_S32, 1024);
  EXPECT_EQ(s32[0], INT32_MAX);
}

TEST(AudioVolume, UnityLeavesSamplesAlone) {
  int16_t s16[1] = {-12345};
  uint8_t* p = reinterpret_cast<uint8_t*>(s16);
  applyVolume(&p, 1, 1, AV_SAMPLE_FMT_S16, 256);
  EXPECT_EQ(s16[0], -12345);
}

}  // namespace
}  // namespace earmark::transcoder
