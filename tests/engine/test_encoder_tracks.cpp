// One recording split into files by next-file records: each file opens and
// closes with its own report, carries its name and tags, a track shorter than
// its minimum stays in the file before, and the files joined hold every sample
// once.
#include "JxAudioEngine.h"
#include "capture_side.h"
#include "encoder_fixture.h"
#include "engine_test_support.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace earmark::test;

namespace {

constexpr uint32_t kRate = 44100;
constexpr uint32_t kChunkFrames = 882;  // 20 ms

// The format tags of a file, "key=value" lines of ffprobe.
std::string formatTags(const std::string& path) {
  const char* argv[] = {"ffprobe",
                        "-v",
                        "error",
                        "-show_entries",
                        "format_tags=title,artist,album,track",
                        "-of",
                        "default=noprint_wrappers=1:nokey=0",
                        path.c_str(),
                        nullptr};
  std::string out;
  runCommand(argv, &out);
  return out;
}

using TracksTest = EncoderFixture;

}  // namespace

TEST_F(TracksTest, NextFileRecordsSplitOneRecordingIntoTaggedFilesWithoutLosingASample) {
  const uint32_t path = 41;
  const FormatCase flac{"flac", "flac", "flac", int(kRate), 1, 0};
  const std::string folder = caseDir();
  struct Track {
    std::string file;  // empty: the first file's name from the parameters
    const char* title;
    const char* artist;
    size_t chunks;  // 20 ms chunks of the track
  } tracks[] = {
      {"", "One", "A", 37},
      {folder + "/B - Two.flac", "Two", "B", 50},
      {folder + "/X - Short.flac", "Short", "X", 15},  // below the minimum: joins "Two"
      {folder + "/C - Three.flac", "Three", "C", 40},
  };
  const float minSeconds = 0.5f;
  // The files and the chunks each must hold.
  const std::vector<std::pair<std::string, size_t>> files = {
      {folder + "/recording.flac", 37}, {tracks[1].file, 50 + 15}, {tracks[3].file, 40}};
  for (const Track& t : tracks)
    if (!t.file.empty()) std::ofstream(t.file).flush();  // reserved by the capture side

  side_->addParameters(path, flac, files[0].first);
  auto tagsOf = [](const Track& t, int number) {
    trackTags tags;
    tags.title = t.title;
    tags.artist = t.artist;
    tags.album = "Tones";
    tags.trackNumber = number;
    return tags;
  };
  side_->addTrack(path, "", tagsOf(tracks[0], 1), minSeconds);
  ASSERT_EQ(0, JxAudioEncodItemApp_LoadEncoderAppEx(path, path));
  ASSERT_TRUE(waitMessage(path, JX_ENCODER_MSG_OPENED, 5000));
  side_->encoderOpened(path);

  // A continuous 441 Hz sine, cut into the three files on chunk boundaries.
  std::vector<float> chunk(kChunkFrames);
  AudioStreamBasicDescription f{};
  f.mSampleRate = kRate;
  f.mFormatID = kAudioFormatLinearPCM;
  f.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
  f.mBitsPerChannel = 32;
  f.mChannelsPerFrame = 1;
  f.mFramesPerPacket = 1;
  f.mBytesPerFrame = f.mBytesPerPacket = 4;
  size_t frame = 0;
  for (size_t t = 0; t < std::size(tracks); ++t) {
    if (t > 0) side_->addTrack(path, tracks[t].file, tagsOf(tracks[t], int(t) + 1), minSeconds);
    for (size_t c = 0; c < tracks[t].chunks; ++c) {
      for (float& s : chunk) s = 0.5f * float(std::sin(2 * M_PI * 441.0 * double(frame++) / kRate));
      AudioBufferList list{};
      list.mNumberBuffers = 1;
      list.mBuffers[0].mNumberChannels = 1;
      list.mBuffers[0].mDataByteSize = kChunkFrames * 4;
      list.mBuffers[0].mData = chunk.data();
      side_->addChunk({path}, &f, &list, 1);
    }
  }
  ASSERT_TRUE(side_->drained(5000));
  side_->stop(path);
  ASSERT_TRUE(waitClosed(path, 5000));
  EXPECT_EQ((std::vector<uint32_t>{JX_ENCODER_MSG_OPENED, JX_ENCODER_MSG_FILE_CLOSED,
                                   JX_ENCODER_MSG_FILE_OPENED, JX_ENCODER_MSG_FILE_JOINED,
                                   JX_ENCODER_MSG_FILE_CLOSED, JX_ENCODER_MSG_FILE_OPENED,
                                   JX_ENCODER_MSG_CLOSED}),
            encoderMessages(path));
  EXPECT_FALSE(std::ifstream(tracks[2].file).good()) << "the joined track's file is removed";

  std::vector<float> joined;
  for (const auto& [file, chunks] : files) {
    const std::vector<float> audio = decodeFile(file, kRate);
    EXPECT_EQ(audio.size(), chunks * kChunkFrames) << file;
    joined.insert(joined.end(), audio.begin(), audio.end());
  }
  ASSERT_EQ(joined.size(), frame);
  double worst = 0;
  for (size_t i = 0; i < joined.size(); ++i)
    worst = std::max(worst,
                     std::fabs(joined[i] - 0.5 * std::sin(2 * M_PI * 441.0 * double(i) / kRate)));
  EXPECT_LT(worst, 1e-3) << "a sample was lost or repeated at a cut";

  const std::string tags0 = formatTags(files[0].first), tags2 = formatTags(files[2].first);
  EXPECT_NE(tags0.find("TAG:title=One"), std::string::npos) << tags0;
  EXPECT_NE(tags0.find("TAG:album=Tones"), std::string::npos) << tags0;
  EXPECT_NE(tags2.find("TAG:title=Three"), std::string::npos) << tags2;
  EXPECT_NE(tags2.find("TAG:artist=C"), std::string::npos) << tags2;
}
