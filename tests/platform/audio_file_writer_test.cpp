// The audio file writer with 8-bit input: signed and unsigned samples by the
// description's signed-integer flag, read back from a 16-bit WAVE it wrote.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "AudioTypes.h"
#include "audio_file_writer.h"

namespace {

// The 16-bit samples of a canonical WAVE file's data chunk.
std::vector<int16_t> waveSamples(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  std::vector<int16_t> samples;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    uint32_t size;
    std::memcpy(&size, bytes.data() + at + 4, 4);
    if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
      const size_t n = std::min<size_t>(size, bytes.size() - at - 8) / 2;
      samples.resize(n);
      std::memcpy(samples.data(), bytes.data() + at + 8, n * 2);
      break;
    }
    at += 8 + size + (size & 1);
  }
  return samples;
}

TEST(AudioFileWriter, EightBitInputIsSignedOrUnsignedByItsFlag) {
  const std::string folder =
      std::filesystem::temp_directory_path() / ("earmark-writer-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  struct Case {
    const char* name;
    uint32_t flags;
    std::vector<uint8_t> input;
    std::vector<int16_t> expected;
  } cases[] = {
      {"signed",
       kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked,
       {0x00, 0x40, 0xC0, 0x7F, 0x80},  // 0, 64, -64, 127, -128
       {0, 16384, -16384, 32512, -32768}},
      {"unsigned",
       kAudioFormatFlagIsPacked,
       {0x80, 0xC0, 0x40, 0xFF, 0x00},  // 128 is silence
       {0, 16384, -16384, 32512, -32768}},
  };
  for (const Case& c : cases) {
    earmark::encoder::OutputSettings settings;
    settings.file = folder + "/" + c.name + ".wav";
    settings.format = "wav";
    settings.codec = "pcm_s16le";
    settings.sampleRate = 8000;
    settings.channels = 1;
    std::string error;
    auto writer = earmark::encoder::AudioFileWriter::open(settings, &error);
    ASSERT_TRUE(writer) << error;
    AudioStreamBasicDescription f{};
    f.mSampleRate = 8000;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = c.flags;
    f.mBitsPerChannel = 8;
    f.mChannelsPerFrame = 1;
    f.mFramesPerPacket = 1;
    f.mBytesPerFrame = f.mBytesPerPacket = 1;
    ASSERT_TRUE(writer->write(f, c.input.data(), c.input.size(), &error))
        << c.name << ": " << error;
    ASSERT_TRUE(writer->finish(&error)) << error;
    EXPECT_EQ(waveSamples(settings.file), c.expected) << c.name;
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
