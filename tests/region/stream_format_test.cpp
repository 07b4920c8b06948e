// The stream-format vocabulary: a description's samples as FFmpeg takes them,
// and a file's codec by container and bits. Links earmark_region alone.
#include <gtest/gtest.h>

#include <string>

#include "streamFormat.h"

namespace {

// Pins the tables that turn a stream description into FFmpeg terms: the raw sample format to feed
// it, and the codec for a file of a given container. The case tables set just the format id, bit
// depth and flags through described(), one lookup per row. The last test sends the description
// made by floatStreamDescription() through the same sample lookup, so the two have to agree.
constexpr uint32_t kFloat = kAudioFormatFlagIsFloat;
constexpr uint32_t kBig = kAudioFormatFlagIsBigEndian;
constexpr uint32_t kSigned = kAudioFormatFlagIsSignedInteger;
constexpr uint32_t kPacked = kAudioFormatFlagIsPacked;
constexpr uint32_t kLPCM = kAudioFormatLinearPCM;
constexpr uint32_t kAAC = audioFourCC('a', 'a', 'c', ' ');
constexpr uint32_t kMP3 = audioFourCC('.', 'm', 'p', '3');

// Rate, channels and byte sizes stay zero, so the lookups have to decide from the three values
// given.
AudioStreamBasicDescription described(uint32_t id, uint32_t bits, uint32_t flags) {
  AudioStreamBasicDescription a{};
  a.mFormatID = id;
  a.mBitsPerChannel = bits;
  a.mFormatFlags = flags;
  return a;
}

TEST(StreamFormat, SamplesAsFfmpegTakesThemFollowTheFlags) {
  struct Case {
    uint32_t id, bits, flags;
    const char* sampleFormat;
    bool flipSign;
  } cases[] = {
      {kLPCM, 32, kFloat | kPacked, "flt", false},
      {kLPCM, 64, kFloat, "dbl", false},
      {kLPCM, 16, kFloat, nullptr, false},
      {kLPCM, 32, kSigned, "s32", false},
      {kLPCM, 16, kSigned | kPacked, "s16", false},
      {kLPCM, 16, 0, "s16", false},     // 16-bit is taken as signed, as it always was
      {kLPCM, 8, kSigned, "u8", true},  // FFmpeg has no signed 8-bit: the sign bit flips
      {kLPCM, 8, 0, "u8", false},
      {kLPCM, 24, kSigned, nullptr, false},
      {kLPCM, 16, kSigned | kBig, nullptr, false},
      {kAudioFormatULaw, 8, 0, nullptr, false},
      {kAAC, 0, 0, nullptr, false},
  };
  for (const Case& c : cases) {
    const FfmpegSampleInput got = ffmpegSampleInput(described(c.id, c.bits, c.flags));
    const std::string where = std::to_string(c.bits) + " bits, flags " + std::to_string(c.flags);
    // A null expectation marks samples with no direct FFmpeg form here, such as 24-bit or
    // big-endian ones; the caller gets no name rather than a near match.
    if (c.sampleFormat)
      EXPECT_STREQ(got.sampleFormat, c.sampleFormat) << where;
    else
      EXPECT_EQ(got.sampleFormat, nullptr) << where;
    EXPECT_EQ(got.flipSign, c.flipSign) << where;
  }
}

// In these rows aiff gets big-endian signed codecs, while wav gets little-endian ones and unsigned
// 8-bit: 16 bits become pcm_s16be or pcm_s16le, 8 bits pcm_s8 or pcm_u8. Mu-law ignores the bit
// depth, and a description with no known codec, such as 20-bit PCM, gives an empty string.
TEST(StreamFormat, FileCodecFollowsTheContainerAndTheBits) {
  struct Case {
    const char* container;
    uint32_t id, bits, flags;
    const char* codec;
  } cases[] = {
      {"aiff", kLPCM, 8, 14, "pcm_s8"},  // the device AIFF description: big, signed, packed
      {"aiff", kLPCM, 16, 14, "pcm_s16be"},
      {"aiff", kLPCM, 24, 14, "pcm_s24be"},
      {"aiff", kLPCM, 32, 14, "pcm_s32be"},
      {"wav", kAudioFormatULaw, 8, 0, "pcm_mulaw"},  // the device WAV description
      {"wav", kAudioFormatULaw, 16, 0, "pcm_mulaw"},
      {"wav", kLPCM, 8, kSigned, "pcm_u8"},
      {"wav", kLPCM, 16, kSigned, "pcm_s16le"},
      {"wav", kLPCM, 32, kFloat, "pcm_f32le"},
      {"wav", kLPCM, 64, kFloat, "pcm_f64le"},
      {"wav", kAudioFormatALaw, 8, 0, "pcm_alaw"},
      {"ipod", kAAC, 0, 0, "aac"},
      {"mp3", kMP3, 0, 0, "libmp3lame"},
      {"flac", kAudioFormatFLAC, 16, 0, "flac"},
      {"opus", kAudioFormatOpus, 0, 0, "libopus"},
      {"wav", kLPCM, 20, kSigned, ""},
      {"ipod", audioFourCC('a', 'b', 'c', 'd'), 16, 0, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fileCodecFor(c.container, described(c.id, c.bits, c.flags)), c.codec)
        << c.container << " " << c.bits << " bits";
}

TEST(StreamFormat, FloatDescriptionIsPackedInterleavedFloat) {
  const AudioStreamBasicDescription f = floatStreamDescription(48000, 2);
  EXPECT_EQ(f.mSampleRate, 48000);
  EXPECT_EQ(f.mChannelsPerFrame, 2u);
  EXPECT_STREQ(AudioSBD_to_sample_fmt(f), "flt");
  EXPECT_STREQ(ffmpegSampleInput(f).sampleFormat, "flt");
  // Two channels of 4-byte floats make 8 bytes a frame, and a packet is one frame.
  EXPECT_EQ(f.mBytesPerFrame, 8u);
  EXPECT_EQ(f.mBytesPerPacket, 8u);
  EXPECT_EQ(f.mFramesPerPacket, 1u);
  EXPECT_EQ(f.mFormatFlags, kFloat | kPacked);
}

}  // namespace
