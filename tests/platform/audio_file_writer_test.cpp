// The audio file writer with 8-bit input: signed and unsigned samples by the
// description's signed-integer flag, read back from a 16-bit WAVE it wrote;
// and an Opus file (20 ms frames at 48 kHz) from 44.1 kHz input, decoded back
// with the ffmpeg program.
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
#include "test_env.h"

#include <cmath>

namespace {

// The 16-bit samples of a canonical WAVE file's data chunk.
std::vector<int16_t> waveSamples(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  std::vector<int16_t> samples;
  // The first 12 bytes are the RIFF header. After it each chunk has a 4-byte name, a 4-byte size
  // and its content. Without a data chunk the loop runs off the end and the result stays empty.
  for (size_t at = 12; at + 8 <= bytes.size();) {
    uint32_t size;
    std::memcpy(&size, bytes.data() + at + 4, 4);
    if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
      // The stated size is limited to the bytes that are really there, and a trailing odd byte is
      // dropped by the division.
      const size_t n = std::min<size_t>(size, bytes.size() - at - 8) / 2;
      samples.resize(n);
      std::memcpy(samples.data(), bytes.data() + at + 8, n * 2);
      break;
    }
    // Chunks are padded to an even length, and the padding is not part of the size: a chunk of 5
    // bytes advances by 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  return samples;
}

TEST(AudioFileWriter, EightBitInputIsSignedOrUnsignedByItsFlag) {
  // The process id keeps test processes that run at the same time out of each other's folders.
  const std::string folder =
      std::filesystem::temp_directory_path() / ("earmark-writer-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  // Both cases expect the same output. A signed byte is scaled by 256, so 64 gives 16384 and 127
  // gives 32512. An unsigned byte first has 128 subtracted, so 0xFF becomes 127 and also gives
  // 32512. Bytes such as 0x80 and 0xC0 appear in both inputs with different results, so ignoring
  // the flag cannot pass.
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
    // Rate and channel count equal those of the input below, so only the sample format changes and
    // the output can be compared exactly.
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

TEST(AudioFileWriter, OpusIsWrittenAt48kHzFromOtherRates) {
  if (!earmark::test::haveProgram("ffmpeg") || !earmark::test::haveProgram("ffprobe"))
    GTEST_SKIP() << "ffmpeg and ffprobe are needed";
  const std::string folder =
      std::filesystem::temp_directory_path() / ("earmark-writer-opus-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  earmark::encoder::OutputSettings settings;
  settings.file = folder + "/tone.opus";
  settings.format = "opus";
  settings.codec = "libopus";
  settings.sampleRate = 48000;
  settings.channels = 2;
  settings.bitRate = 128000;
  std::string error;
  auto writer = earmark::encoder::AudioFileWriter::open(settings, &error);
  ASSERT_TRUE(writer) << error;
  // Two seconds of a 1 kHz tone, 44.1 kHz stereo float, in uneven pieces.
  const int inRate = 44100;
  // 2 s * 44100 frames * 2 channels make 176400 floats.
  std::vector<float> tone(size_t(2 * inRate) * 2);
  // Both channels carry the same sample, so the mono mix made when decoding keeps the tone.
  for (size_t i = 0; i < tone.size() / 2; ++i)
    tone[2 * i] = tone[2 * i + 1] = 0.5f * float(std::sin(2 * M_PI * 1000.0 * double(i) / inRate));
  AudioStreamBasicDescription f{};
  f.mSampleRate = inRate;
  f.mFormatID = kAudioFormatLinearPCM;
  f.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
  f.mBitsPerChannel = 32;
  f.mChannelsPerFrame = 2;
  f.mFramesPerPacket = 1;
  // Two channels of 4-byte floats make 8 bytes per frame, the same factor that turns frames into
  // bytes in the write call below.
  f.mBytesPerFrame = f.mBytesPerPacket = 8;
  for (size_t at = 0; at < tone.size() / 2;) {
    // A 20 ms Opus frame spans 882 input frames, so pieces of 777 never line up with it and the
    // writer has to carry samples from one call to the next. The 88200 frames make 113 full pieces
    // and a last one of 399.
    const size_t frames = std::min<size_t>(777, tone.size() / 2 - at);
    ASSERT_TRUE(writer->write(f, tone.data() + 2 * at, frames * 8, &error)) << error;
    at += frames;
  }
  ASSERT_TRUE(writer->finish(&error)) << error;

  std::string probe;
  const char* probeArgs[] = {"ffprobe",
                             "-v",
                             "error",
                             "-select_streams",
                             "a:0",
                             "-show_entries",
                             "stream=codec_name,sample_rate,channels",
                             "-of",
                             "default=noprint_wrappers=1",
                             settings.file.c_str(),
                             nullptr};
  ASSERT_EQ(earmark::test::runCommand(probeArgs, &probe), 0);
  EXPECT_NE(probe.find("codec_name=opus"), std::string::npos) << probe;
  EXPECT_NE(probe.find("sample_rate=48000"), std::string::npos) << probe;
  EXPECT_NE(probe.find("channels=2"), std::string::npos) << probe;

  std::string raw;
  // The dash sends raw mono floats at 48 kHz to standard output, which runCommand collects in raw.
  // One float is therefore one frame, and the length in seconds is the float count divided by
  // 48000.
  const char* decodeArgs[] = {"ffmpeg", "-v",    "error", "-i", settings.file.c_str(),
                              "-f",     "f32le", "-ac",   "1",  "-ar",
                              "48000",  "-",     nullptr};
  ASSERT_EQ(earmark::test::runCommand(decodeArgs, &raw), 0);
  std::vector<float> decoded(raw.size() / sizeof(float));
  // Copied instead of cast, because the string holds plain bytes; the vector size counts whole
  // floats only.
  std::memcpy(decoded.data(), raw.data(), decoded.size() * sizeof(float));
  EXPECT_NEAR(double(decoded.size()) / 48000, 2.0, 0.05) << "the whole tone, at 48 kHz";
  // Rising zero crossings of the middle second count the tone's frequency.
  int crossings = 0;
  // Covers 0.5 s to 1.5 s, away from the encoder's start and end. It begins one sample late so
  // that the sample before it also lies in the window. A 1 kHz tone crosses zero upwards 1000
  // times in that second; a wrong rate would shift the count.
  for (size_t i = 48000 / 2 + 1; i < 48000 * 3 / 2 && i < decoded.size(); ++i)
    crossings += decoded[i - 1] < 0 && decoded[i] >= 0;
  EXPECT_NEAR(crossings, 1000, 5);
  std::filesystem::remove_all(folder);
}

}  // namespace
