// Tags and covers written by the audio file writer, read back with libavformat;
// cover files read only when they are small regular files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "AudioTypes.h"
#include "audio_file_writer.h"
#include "file_tags.h"
#include "tiny_png.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace {

using earmark::encoder::AudioFileWriter;
using earmark::encoder::FileTags;
using earmark::encoder::OutputSettings;

using earmark::test::kTinyPng;

// The folder is emptied on entry, so two tests giving the same name would delete each other's
// files. The process id in it keeps runs at the same time apart: "formats" in process 812 gives
// earmark-tags-formats812.
std::string caseFolder(const char* name) {
  const std::string folder = std::filesystem::temp_directory_path() /
                             ("earmark-tags-" + std::string(name) + std::to_string(getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

// One second of a tone, 44.1 kHz stereo float.
void writeTone(const OutputSettings& settings) {
  std::string error;
  auto writer = AudioFileWriter::open(settings, &error);
  ASSERT_TRUE(writer) << settings.file << ": " << error;
  std::vector<float> tone(44100 * 2);
  // The index counts frames, not samples: 44100 frames fill 88200 interleaved floats, left and
  // right alike.
  for (size_t i = 0; i < tone.size() / 2; ++i)
    tone[2 * i] = tone[2 * i + 1] = 0.5f * float(std::sin(2 * M_PI * 440.0 * double(i) / 44100));
  AudioStreamBasicDescription f{};
  f.mSampleRate = 44100;
  f.mFormatID = kAudioFormatLinearPCM;
  f.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
  f.mBitsPerChannel = 32;
  f.mChannelsPerFrame = 2;
  f.mFramesPerPacket = 1;
  // Interleaved stereo float takes 2 channels of 4 bytes, so 8 a frame, and a linear PCM packet is
  // one frame.
  f.mBytesPerFrame = f.mBytesPerPacket = 8;
  // The size is in bytes: 88200 floats of 4 make 352800.
  ASSERT_TRUE(writer->write(f, tone.data(), tone.size() * 4, &error)) << error;
  ASSERT_TRUE(writer->finish(&error)) << error;
}

struct ReadBack {
  std::map<std::string, std::string> tags;  // the file's and its streams', keys in lower case
  std::string cover;                        // the attached picture's bytes
  bool opened = false;
};

// Everything is copied out of the demuxer before it is closed, so the result owns its strings. A
// failed open returns at once with `opened` false; libavformat has then freed the context itself.
ReadBack readBack(const std::string& file) {
  ReadBack r;
  AVFormatContext* in = nullptr;
  if (avformat_open_input(&in, file.c_str(), nullptr, nullptr) < 0) return r;
  r.opened = avformat_find_stream_info(in, nullptr) >= 0;
  auto take = [&r](AVDictionary* d) {
    const AVDictionaryEntry* e = nullptr;
    // An empty key with the ignore-suffix flag matches any entry, and passing the last entry back
    // in moves on to the next, so this walks the whole dictionary.
    while ((e = av_dict_get(d, "", e, AV_DICT_IGNORE_SUFFIX))) {
      std::string key = e->key;
      // Containers differ in the case of their keys, so "TITLE" and "title" must land on one
      // entry. The cast is needed because tolower is undefined for negative chars.
      for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
      r.tags[key] = e->value;
    }
  };
  take(in->metadata);
  // Ogg keeps its tags on the stream and not on the file, so both are gathered. On the same key a
  // later stream overwrites the file's value.
  for (unsigned i = 0; i < in->nb_streams; ++i) {
    AVStream* s = in->streams[i];
    // A picture's stream gives only its bytes. Its own metadata is passed over, or a title on the
    // picture could replace the sound's.
    if (s->disposition & AV_DISPOSITION_ATTACHED_PIC) {
      r.cover.assign(reinterpret_cast<const char*>(s->attached_pic.data),
                     size_t(s->attached_pic.size));
    } else {
      take(s->metadata);
    }
  }
  avformat_close_input(&in);
  return r;
}

TEST(FileTags, EachTaggedFormatCarriesItsTagsAndCoverWhereItCan) {
  const std::string folder = caseFolder("formats");
  struct Case {
    const char* extension;
    const char* format;
    const char* codec;
    // False means the cover goes unchecked, not that its absence is asserted.
    bool cover;
  } cases[] = {
      {"mp3", "mp3", "libmp3lame", true}, {"m4a", "m4a", "aac", true},
      {"flac", "flac", "flac", true},     {"ogg", "ogg", "libvorbis", false},
      {"opus", "opus", "libopus", false},
  };
  FileTags tags;
  tags.title = "Blue Hour";
  tags.artist = "The Sines";
  // The accented letters are spelled as UTF-8 bytes, so the comparison also shows that text
  // outside ASCII survives each format.
  tags.album = "Tones \xC3\xA9t\xC3\xA9";
  tags.trackNumber = 3;
  tags.coverImage.assign(reinterpret_cast<const char*>(kTinyPng), sizeof kTinyPng);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    OutputSettings settings;
    settings.format = c.format;
    settings.codec = c.codec;
    settings.file = folder + "/tone." + c.extension;
    // Opus does not encode at 44.1 kHz, so its case asks for 48 kHz while the tone stays at 44.1.
    // Building a std::string makes this compare text, not pointers.
    settings.sampleRate = c.format == std::string("opus") ? 48000 : 44100;
    settings.tags = tags;
    writeTone(settings);
    const ReadBack r = readBack(settings.file);
    ASSERT_TRUE(r.opened);
    EXPECT_EQ(r.tags.count("title") ? r.tags.at("title") : "", tags.title);
    EXPECT_EQ(r.tags.count("artist") ? r.tags.at("artist") : "", tags.artist);
    EXPECT_EQ(r.tags.count("album") ? r.tags.at("album") : "", tags.album);
    const std::string track = r.tags.count("track") ? r.tags.at("track") : "";
    // A track may be read back with a total, so "3/12" is cut to "3". Without a slash find gives
    // npos and substr keeps it all.
    EXPECT_EQ(track.substr(0, track.find('/')), "3");
    if (c.cover) {
      EXPECT_EQ(r.cover, tags.coverImage);
    }
  }
}

TEST(FileTags, UntaggedFormatsAndEmptyTagsWriteNone) {
  const std::string folder = caseFolder("none");
  FileTags tags;
  tags.title = "Blue Hour";
  OutputSettings wav;
  wav.format = "wav";
  wav.codec = "pcm_s16le";
  wav.file = folder + "/tone.wav";
  wav.tags = tags;
  writeTone(wav);
  ReadBack r = readBack(wav.file);
  ASSERT_TRUE(r.opened);
  EXPECT_EQ(r.tags.count("title"), 0u);

  OutputSettings mp3;
  mp3.format = "mp3";
  mp3.codec = "libmp3lame";
  mp3.file = folder + "/plain.mp3";
  writeTone(mp3);
  r = readBack(mp3.file);
  ASSERT_TRUE(r.opened);
  EXPECT_EQ(r.tags.count("title"), 0u);
  EXPECT_TRUE(r.cover.empty());
}

TEST(FileTags, CoverFilesAreSmallRegularFilesOnly) {
  const std::string folder = caseFolder("covers");
  const std::string regular = folder + "/cover.png";
  std::ofstream(regular, std::ios::binary)
      .write(reinterpret_cast<const char*>(kTinyPng), sizeof kTinyPng);
  const std::string fifo = folder + "/fifo";
  // Opening a fifo for reading blocks until a writer comes, and none does here: a reader that
  // opened it plainly would hang the test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string why;
  EXPECT_EQ(earmark::encoder::readCoverFile(regular, 1024, &why).size(), sizeof kTinyPng);
  struct Refused {
    std::string path;
    // The first case sets this one byte below the file's size, the nearest bound that must refuse
    // it.
    size_t bound;
  } refused[] = {
      {regular, sizeof kTinyPng - 1}, {fifo, 1024}, {folder, 1024}, {folder + "/none", 1024}};
  for (const Refused& r : refused) {
    // Cleared each time, so a reason left by the case before cannot pass for this one's.
    why.clear();
    EXPECT_TRUE(earmark::encoder::readCoverFile(r.path, r.bound, &why).empty()) << r.path;
    EXPECT_FALSE(why.empty()) << r.path;
  }
}

}  // namespace
