// The media probe and format table on generated files, with ffprobe as the oracle.
#include "MyAudioType.h"
#include "VideoInfo.h"
#include "media_fixtures.h"
#include "test_env.h"
#include "zqmediainfo.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <tuple>
#include <vector>

namespace earmark::test {
namespace {

namespace fs = std::filesystem;

// One row says how to make a file and what the probe and the format table must answer for it.
struct ProbeCase {
  const char* name;                // file name; its extension picks the muxer
  std::vector<std::string> codec;  // ffmpeg options for the stream(s)
  int typeCode;
  const char* outFormat;  // MyAudioType::format, "" for none
  const char* outExt;     // MyAudioType::extName
  // Makes make() add a test pattern as a second input, and is also the expected answer of
  // has_video_stream().
  bool video = false;
};

std::vector<ProbeCase> cases() {
  // FFmpeg gives mp4, m4a, m4r and 3gp files one shared format name, so the table needs the
  // extension to tell them apart: m4r keeps its own name and the other three become m4a. The type
  // code does set 3gp apart.
  return {
      {"tone.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}, ZQ_MEDIA_MP3, "mp3", "mp3"},
      {"tone.aac", {"-c:a", "aac"}, 0, "aac", "aac"},
      {"tone.ogg", {"-c:a", "libvorbis"}, 0, "ogg", "ogg"},
      {"tone.flac", {"-c:a", "flac"}, 0, "", ""},
      {"tone.wav", {"-c:a", "pcm_s16le"}, 0, "", ""},
      {"tone.aiff", {"-c:a", "pcm_s16be"}, 0, "aiff", "aiff"},
      {"tone.au", {"-c:a", "pcm_s16be"}, 0, "au", "au"},
      {"tone.ac3", {"-c:a", "ac3"}, ZQ_MEDIA_AC3, "ac3", "ac3"},
      {"tone.mka", {"-c:a", "libmp3lame"}, ZQ_MEDIA_MATROSKA, "matroska", "mka"},
      {"tone.mp4", {"-c:a", "aac"}, ZQ_MEDIA_MP4, "m4a", "m4a"},
      {"tone.m4a", {"-c:a", "aac"}, ZQ_MEDIA_MP4, "m4a", "m4a"},
      {"tone.m4r", {"-c:a", "aac", "-f", "ipod"}, ZQ_MEDIA_MP4, "m4r", "m4r"},
      {"dir.v2/tone.3gp", {"-c:a", "aac"}, ZQ_MEDIA_3GP, "m4a", "m4a"},
      {"clip.avi", {"-c:v", "mpeg4", "-c:a", "libmp3lame"}, ZQ_MEDIA_AVI, "", "", true},
      {"clip.mpg", {"-c:v", "mpeg2video", "-c:a", "mp2"}, ZQ_MEDIA_MPEG2, "", "", true},
      {"clip.webm",
       {"-c:v", "libvpx", "-c:a", "libvorbis"},
       ZQ_MEDIA_MATROSKA,
       "matroska",
       "mka",
       true},
      {"clip.flv", {"-c:v", "flv", "-c:a", "libmp3lame"}, ZQ_MEDIA_FLV, "", "", true},
  };
}

std::string make(const ProbeCase& c) {
  // A name may hold a folder, as in dir.v2/tone.3gp, and ffmpeg does not create folders for its
  // output. For a plain name this is the case folder itself.
  fs::create_directories(fs::path(caseDir() + "/" + c.name).parent_path());
  std::vector<std::string> args = {"-f", "lavfi", "-i",
                                   "sine=frequency=330:sample_rate=44100:duration=1.5"};
  if (c.video) {
    std::vector<std::string> v = {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=1.5"};
    // The second input has to come before the output options below, or ffmpeg would apply those to
    // this input.
    args.insert(args.end(), v.begin(), v.end());
  }
  // The sine source is mono, so this makes the encoded sound stereo.
  args.insert(args.end(), {"-ac", "2"});
  args.insert(args.end(), c.codec.begin(), c.codec.end());
  return makeMedia(c.name, args);
}

class ProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveProgram("ffmpeg") || !haveProgram("ffprobe"))
      GTEST_SKIP() << "ffmpeg and ffprobe are needed";
  }
};

// What ffprobe says of one generated file.
struct Oracle {
  // The values stay as the text ffprobe printed and are converted where they are compared. An
  // empty path means that the file could not be made.
  std::string path, format, duration, streams, channels, rate;
};

// Runs on a worker thread and returns a value, so it cannot use the ASSERT macros. It hands back
// an empty path on failure and leaves the check to the test.
Oracle makeAndAsk(const ProbeCase& c) {
  Oracle o;
  o.path = make(c);
  if (o.path.empty()) return o;
  o.format = probe(o.path, "format=format_name");
  o.duration = probe(o.path, "format=duration");
  o.streams = probe(o.path, "format=nb_streams");
  o.channels = probe(o.path, "stream=channels", "a:0");
  o.rate = probe(o.path, "stream=sample_rate", "a:0");
  return o;
}

TEST_F(ProbeTest, FormatsDurationsStreamsAndCodesAgreeWithFfprobe) {
  // The files are made and asked about concurrently: each ffmpeg start costs ~0.15 s.
  std::vector<ProbeCase> all = cases();
  std::vector<std::future<Oracle>> pending;
  // The launch policy is needed for the speed-up: without it the library may put off each call
  // until get() and run them one after another. std::async copies the case, so the thread does not
  // refer to the vector.
  for (const ProbeCase& c : all) pending.push_back(std::async(std::launch::async, makeAndAsk, c));
  MyAudioType table;
  for (size_t i = 0; i < all.size(); ++i) {
    const ProbeCase& c = all[i];
    SCOPED_TRACE(c.name);
    // Results are taken in table order, whichever file is ready first. If an assertion ends the
    // test early, the destructors of the remaining futures wait for their threads.
    Oracle oracle = pending[i].get();
    ASSERT_FALSE(oracle.path.empty());
    VideoInfo file(oracle.path.c_str());
    ASSERT_TRUE(file.is_valid_file());
    EXPECT_EQ(file.get_format(), oracle.format);
    // get_duration() counts microseconds and ffprobe prints seconds with six decimals, so the
    // tolerance of 1e-5 s allows a difference of about 10 µs.
    EXPECT_NEAR(file.get_duration() / 1e6, std::atof(oracle.duration.c_str()), 1e-5);
    EXPECT_EQ(file.info->nb_streams, std::atoi(oracle.streams.c_str()));
    EXPECT_EQ(file.get_media_type(), c.typeCode);
    EXPECT_TRUE(file.has_audio_stream());
    EXPECT_EQ(file.has_video_stream(), c.video);
    EXPECT_EQ(file.get_audio_channels(), std::atoi(oracle.channels.c_str()));
    EXPECT_EQ(file.get_audio_sample_rate(), std::atoi(oracle.rate.c_str()));
    // extension() includes the dot, which the table does not expect: ".mp3" becomes "mp3".
    std::string ext = fs::path(oracle.path).extension().string().substr(1);
    EXPECT_EQ(table.format(file.get_format().c_str(), ext.c_str()), c.outFormat);
    EXPECT_EQ(table.extName(file.get_format().c_str(), ext.c_str()), c.outExt);
  }
}

TEST_F(ProbeTest, StreamEntries) {
  std::string path =
      makeMedia("clip.avi", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=1", "-f",
                             "lavfi", "-i", "sine=duration=1", "-c:v", "mpeg4", "-c:a", "pcm_s16le",
                             "-ac", "2", "-ar", "44100"});
  int type = -5;
  myMediaInfo* info = myGetMediaType(path.c_str(), type);
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->nb_streams, 2);
  // The stream entries lie directly behind the header in the same block, so the single free() at
  // the end releases both. Freeing info->streams separately would be an error.
  EXPECT_EQ(info->streams, reinterpret_cast<myStreamInfo*>(info + 1));
  const myStreamInfo& v = info->streams[0];
  EXPECT_STREQ(v.kind, "Video");
  EXPECT_STREQ(v.codec_name, "mpeg4");
  EXPECT_STREQ(v.pix_fmt, "yuv420p");
  EXPECT_EQ(v.width, 64);
  EXPECT_EQ(v.height, 48);
  EXPECT_FLOAT_EQ(v.frame_rate, 25.0f);
  const myStreamInfo& a = info->streams[1];
  EXPECT_STREQ(a.kind, "Audio");
  EXPECT_STREQ(a.codec_name, "pcm_s16le");
  EXPECT_EQ(a.bit_rate, 1411200);  // 16-bit stereo PCM at 44100 Hz
  EXPECT_EQ(a.channels, 2);
  EXPECT_EQ(a.sample_rate, 44100);
  EXPECT_EQ(a.stream_id, 1);
  std::free(info);
}

TEST_F(ProbeTest, MpegAudioLayersAreNamedByTheirDecoders) {
  std::string mp2 = makeMedia("tone.mp2", {"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "mp2"});
  int type = 0;
  myMediaInfo* info = myGetMediaType(mp2.c_str(), type);
  ASSERT_NE(info, nullptr);
  // FFmpeg has more than one decoder for this layer, such as mp2 and mp2float, so just the start
  // of the name is compared.
  EXPECT_EQ(std::string(info->streams[0].codec_name).rfind("mp2", 0), 0u)
      << info->streams[0].codec_name;
  EXPECT_EQ(type, ZQ_MEDIA_MP3);  // the "mp3" demuxer reads every MPEG audio layer
  std::free(info);
}

TEST_F(ProbeTest, FilesUnder1024BytesAreNotProbed) {
  // At 8000 one-byte samples a second, 0.005 s is 40 bytes of sound, which leaves the file far
  // below 1024 bytes even with its header.
  std::string tiny = makeMedia("tiny.wav", {"-f", "lavfi", "-i", "sine=duration=0.005", "-c:a",
                                            "pcm_u8", "-ar", "8000", "-ac", "1"});
  ASSERT_LT(fs::file_size(tiny), 1024u);
  // The size limit is not applied at this level: the call succeeds on the same file that VideoInfo
  // refuses below.
  EXPECT_GT(ZQGetMediaFileInfo(tiny.c_str(), nullptr, nullptr), 0) << "FFmpeg itself reads it";
  VideoInfo file(tiny.c_str());
  EXPECT_FALSE(file.is_valid_file());
  // On a refused file the getters still may be called and answer with zero, false or an empty
  // string.
  EXPECT_EQ(file.get_media_type(), 0);
  EXPECT_EQ(file.get_format(), "");
  EXPECT_EQ(file.get_duration(), 0);
  EXPECT_FALSE(file.has_audio_stream());
  EXPECT_EQ(file.get_audio_sample_rate(), 0);
}

// Anything but a regular file is refused at once: a FIFO would hang the
// open, a device would be read without end.
TEST_F(ProbeTest, OnlyRegularFilesAreOpened) {
  const std::string mp3 = makeTone("real.mp3", 1.0, 44100, 2, {"-c:a", "libmp3lame"});
  const std::string fifo = caseDir() + "/fifo.mp3", zero = caseDir() + "/zero.mp3",
                    linked = caseDir() + "/link.mp3";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  // Both links are judged by what they point to: this one leads to a device and is refused, while
  // link.mp3 leads to a regular file and is read.
  fs::create_symlink("/dev/zero", zero);
  fs::create_symlink(mp3, linked);
  fs::create_directories(caseDir() + "/folder.mp3");
  for (const std::string& path :
       {fifo, zero, caseDir() + "/folder.mp3", std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    // Each call runs on its own thread so that a hang fails the test instead of stopping it.
    auto probed = std::async(std::launch::async, [path] {
      // The record is expected to be null for these paths, and free() accepts a null pointer.
      int type = -1;
      myMediaInfo* info = myGetMediaType(path.c_str(), type);
      std::free(info);
      return std::make_tuple(ZQGetMediaFileInfo(path.c_str(), nullptr, nullptr),
                             ZQGetMediaTypeEx(path.c_str(), nullptr, nullptr), info != nullptr,
                             VideoInfo(path.c_str()).is_valid_file());
    });
    ASSERT_EQ(probed.wait_for(std::chrono::seconds(5)), std::future_status::ready)
        << "the probe hangs";
    // The four entry points must agree: -1 from both functions, no record, and an object that is
    // not valid.
    EXPECT_EQ(probed.get(), std::make_tuple(-1, -1, false, false));
  }
  EXPECT_EQ(ZQGetMediaFileInfo(linked.c_str(), nullptr, nullptr), 1)
      << "a link to a regular file is read";
}

TEST_F(ProbeTest, TheFunctionChain) {
  std::string mp3 = makeTone("tone.mp3", 1.0, 44100, 2, {"-c:a", "libmp3lame"});
  EXPECT_EQ(ZQGetMediaTypeEx(mp3.c_str(), nullptr, nullptr), 1);
  // An unlikely start value shows whether the call wrote to it.
  int type = -7;
  EXPECT_EQ(ZQGetMediaTypeEx(mp3.c_str(), nullptr, &type), 1);
  EXPECT_EQ(type, -7) << "without a record the type is not touched";
  // Here the caller supplies the memory: a header with room for one stream entry, which is enough
  // because the tone has a single stream. The header's pointer must be set before the call.
  struct {
    myMediaInfo header;
    myStreamInfo stream;
  } record{};
  record.header.streams = &record.stream;
  // A record without a place for the type is refused, although the call with neither of them
  // succeeds above.
  EXPECT_EQ(ZQGetMediaTypeEx(mp3.c_str(), &record.header, nullptr), -1);
  EXPECT_EQ(ZQGetMediaTypeEx(mp3.c_str(), &record.header, &type), 1);
  EXPECT_EQ(type, ZQ_MEDIA_MP3);
  EXPECT_STREQ(record.header.format_name, "mp3");
  // A forced format that does not fit the file fails.
  EXPECT_EQ(ZQGetMediaTypeEx_Ex(mp3.c_str(), &record.header, &type, "wav"), -1);
  EXPECT_EQ(ZQGetMediaFileInfo("", nullptr, nullptr), -1);
  EXPECT_EQ(ZQGetMediaFileInfo((caseDir() + "/absent.mp3").c_str(), nullptr, nullptr), -1);
  EXPECT_EQ(ZQGetMediaTypeEx(nullptr, nullptr, &type), -1);
  int untouched = 3;
  EXPECT_EQ(myGetMediaType((caseDir() + "/absent.mp3").c_str(), untouched), nullptr);
}

TEST_F(ProbeTest, RawMpegVideoIsNamedByItsCodec) {
  // Both files are read under the same format name, mpegvideo, so the type code has to come from
  // the codec of the stream.
  for (auto [name, codec, code] : {std::tuple{"clip.m1v", "mpeg1video", ZQ_MEDIA_MPEG1VIDEO},
                                   std::tuple{"clip.m2v", "mpeg2video", ZQ_MEDIA_MPEG2VIDEO}}) {
    std::string path = makeMedia(
        name, {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=1", "-c:v", codec});
    VideoInfo file(path.c_str());
    ASSERT_TRUE(file.is_valid_file()) << name;
    EXPECT_EQ(file.get_format(), "mpegvideo");  // the record keeps what FFmpeg says
    EXPECT_EQ(file.get_media_type(), code) << name;
    EXPECT_FALSE(file.has_audio_stream());
  }
}

TEST_F(ProbeTest, CdxaRiffFilesGetTheirOwnCodes) {
  // A RIFF/CDXA header in front of MPEG program stream data is still found by FFmpeg's probe.
  std::string mpg = makeMedia(
      "clip.mpg",
      {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=1", "-c:v", "mpeg1video"});
  std::ifstream in(mpg, std::ios::binary);
  std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string path = caseDir() + "/clip.dat";
  std::ofstream out(path, std::ios::binary);
  // The length of 4 is needed because the size field contains zero bytes: without it the string
  // would end after the first byte. The header adds 4 + 4 + 4 + 32 = 44 bytes before the MPEG
  // data.
  out << "RIFF" << std::string("\x10\x00\x00\x00", 4) << "CDXA" << std::string(32, '\0') << body;
  // Closing flushes the buffered tail to disk, so the probe below sees the complete file.
  out.close();
  int type = 0;
  myMediaInfo* info = myGetMediaType(path.c_str(), type);
  if (!info) GTEST_SKIP() << "FFmpeg does not read this layout";
  // The CDXA code depends on which demuxer FFmpeg chose: one code for "mpeg" and another for any
  // other name.
  EXPECT_EQ(type,
            std::string(info->format_name) == "mpeg" ? ZQ_MEDIA_CDXA_MPEG : ZQ_MEDIA_CDXA_OTHER);
  std::free(info);
}

TEST(MyAudioTypeTable, LookUpsAndCase) {
  MyAudioType table;
  EXPECT_EQ(table.count(), 8);
  // Lowering covers ASCII letters and leaves other bytes alone, so the capital Ä comes back
  // unchanged and its UTF-8 bytes are not damaged.
  EXPECT_EQ(MyAudioType::toLower("MoV,MP4-Ä"), "mov,mp4-Ä");
  EXPECT_EQ(table.format("MP3", "MP3"), "mp3");
  // The same format name gives m4r or m4a depending on the extension, which is matched without
  // regard to case.
  EXPECT_EQ(table.format("mov,mp4,m4a,3gp,3g2,mj2", "M4R"), "m4r");
  EXPECT_EQ(table.extName("mov,mp4,m4a,3gp,3g2,mj2", "mp4"), "m4a");
  EXPECT_EQ(table.format("matroska,webm", "webm"), "matroska");
  EXPECT_EQ(table.format("wav", "wav"), "");
  EXPECT_EQ(table.format("", "mp3"), "");
  // A null format name is treated like an empty one and finds no row. A null extension is also
  // accepted, and "ogg" is found without it.
  EXPECT_EQ(table.format(nullptr, "mp3"), "");
  EXPECT_EQ(table.extName("ogg", nullptr), "ogg");
}

TEST(VideoInfoPaths, EmptyAndOverlongPathsAreNotProbed) {
  VideoInfo none(nullptr);
  EXPECT_FALSE(none.is_valid_file());
  EXPECT_EQ(none.get_file_name(), "");
  // The path comes to 1 + 300 + 4 = 305 characters. The constructor has to accept it and leave the
  // object not valid.
  std::string longPath = "/" + std::string(300, 'p') + ".mp3";
  VideoInfo tooLong(longPath.c_str());
  EXPECT_FALSE(tooLong.is_valid_file());
}

}  // namespace
}  // namespace earmark::test
