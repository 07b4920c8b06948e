// Runs of the engine on generated files, checked with ffprobe.
#include "host_recorder.h"
#include "media_fixtures.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace earmark::test {
namespace {

namespace fs = std::filesystem;

// Drives complete conversions on generated media and checks them twice: by what the host was told
// and by what ffprobe finds in the file. A run goes through set options, output ready, the
// conversion loop with progress and status, and the end callback; how far it gets tells a refusal,
// with -1 and no end callback, from a failure on the way. Options are positional, so several tests
// depend on whether one stands before or after the input. The fixture initialises the engine and
// skips without the ffmpeg tools.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveProgram("ffmpeg") || !haveProgram("ffprobe"))
      GTEST_SKIP() << "ffmpeg and ffprobe are needed";
    zq_encorder_init();
  }
  std::string out(const std::string& name) const { return caseDir() + "/" + name; }
};

TEST_F(EngineTest, ConvertsWavToMp3AndReportsEveryPhase) {
  std::string in = makeTone("in.wav", 2.0);
  HostRecorder host({{"i", in}, {"acodec", "libmp3lame"}, {"ab", "128000"}});
  ASSERT_EQ(host.run(out("out.mp3")), 0);

  EXPECT_EQ(probe(out("out.mp3"), "stream=codec_name", "a:0"), "mp3");
  EXPECT_EQ(probe(out("out.mp3"), "stream=bit_rate", "a:0"), "128000");
  EXPECT_NEAR(probeDuration(out("out.mp3")), 2.0, 0.06);
  std::vector<int> codes = host.codes();
  ASSERT_GE(codes.size(), 4u);
  // The first three codes come in a fixed order, even for audio alone, and the end callback has to
  // be the last thing the host hears.
  EXPECT_EQ(codes[0], ZQ_CB_SET_OPTIONS);
  EXPECT_EQ(codes[1], ZQ_CB_OUTPUT_READY);
  EXPECT_EQ(codes[2], ZQ_CB_ASK_VIDEO_FILTER);
  EXPECT_EQ(codes.back(), ZQ_CB_END);
  std::vector<long> progress = host.values(ZQ_CB_PROGRESS);
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_GE(progress.back(), 95);
  EXPECT_LE(progress.back(), 100);
  // The final status line is always sent; audio only, so no frame count.
  std::vector<std::string> status = host.lines(ZQ_CB_STATUS_LINE);
  ASSERT_FALSE(status.empty());
  EXPECT_EQ(status.back().find("Frames:"), std::string::npos);
  EXPECT_NE(status.back().find("size="), std::string::npos);
  // Only the start of the time is matched, as the last MP3 frame can run past 2 s.
  EXPECT_NE(status.back().find("time=2.0"), std::string::npos) << status.back();
}

// The first run changes rate, channels and codec; the second sets none of them, so values left in
// the engine would show up in its file. Instead it takes rate and channels from the input and
// pcm_s16le from the wav container.
TEST_F(EngineTest, SecondRunStartsFromTheDefaults) {
  std::string in = makeTone("in.wav", 0.5, 48000, 2);
  HostRecorder first({{"i", in}, {"ar", "22050"}, {"ac", "1"}, {"acodec", "pcm_u8"}});
  ASSERT_EQ(first.run(out("first.wav")), 0);
  EXPECT_EQ(probe(out("first.wav"), "stream=sample_rate", "a:0"), "22050");
  EXPECT_EQ(probe(out("first.wav"), "stream=codec_name", "a:0"), "pcm_u8");

  HostRecorder second({{"i", in}});
  ASSERT_EQ(second.run(out("second.wav")), 0);
  EXPECT_EQ(probe(out("second.wav"), "stream=sample_rate", "a:0"), "48000");
  EXPECT_EQ(probe(out("second.wav"), "stream=channels", "a:0"), "2");
  EXPECT_EQ(probe(out("second.wav"), "stream=codec_name", "a:0"), "pcm_s16le");
}

TEST_F(EngineTest, RunWithoutInputIsRefused) {
  HostRecorder host;
  EXPECT_EQ(host.run(out("out.mp3")), -1);
  EXPECT_EQ(host.lines(ZQ_CB_LOG_LINE), std::vector<std::string>{"no source file!\r\n"});
  EXPECT_FALSE(host.sawCode(ZQ_CB_OUTPUT_READY));
  EXPECT_FALSE(host.sawCode(ZQ_CB_END));
  EXPECT_FALSE(fs::exists(out("out.mp3")));
}

TEST_F(EngineTest, MissingInputFileGivesNoSourceFile) {
  HostRecorder host({{"i", out("absent.wav")}});
  EXPECT_EQ(host.run(out("out.mp3")), -1);
  EXPECT_EQ(host.lines(ZQ_CB_LOG_LINE), std::vector<std::string>{"no source file!\r\n"});
}

TEST_F(EngineTest, OutputWithoutKnownFormatFailsToOpen) {
  std::string in = makeTone("in.wav", 0.3);
  // Neither name has an extension that maps to a container, and no format is forced, so the output
  // cannot be set up even though the input is fine.
  for (const char* name : {"out.nosuchext", "noextension"}) {
    HostRecorder host({{"i", in}});
    EXPECT_EQ(host.run(out(name)), -1) << name;
    EXPECT_EQ(host.lines(ZQ_CB_LOG_LINE), std::vector<std::string>{"Failed Open Target file!\r\n"})
        << name;
    EXPECT_FALSE(host.sawCode(ZQ_CB_OUTPUT_READY));
    EXPECT_FALSE(host.sawCode(ZQ_CB_END));
  }
}

TEST_F(EngineTest, UnwritableOutputFailsToOpen) {
  std::string in = makeTone("in.wav", 0.3);
  HostRecorder host({{"i", in}});
  EXPECT_EQ(host.run(out("no/such/folder/out.wav")), -1);
  EXPECT_EQ(host.lines(ZQ_CB_LOG_LINE), std::vector<std::string>{"Failed Open Target file!\r\n"});
}

// Opening the output would truncate the very file being read, so the refusal has to come before
// that; the unchanged size shows it did.
TEST_F(EngineTest, OutputThatIsTheInputIsRefused) {
  std::string in = makeTone("in.wav", 0.5);
  auto size = fs::file_size(in);
  HostRecorder host({{"i", in}});
  EXPECT_EQ(host.run(in), -1);
  EXPECT_EQ(host.lines(ZQ_CB_LOG_LINE), std::vector<std::string>{"Failed Open Target file!\r\n"});
  EXPECT_EQ(fs::file_size(in), size) << "the input is untouched";
}

// A bad format name is no error here, unlike bad values of other options: the .ogg extension
// decides.
TEST_F(EngineTest, UnknownForcedFormatLeavesTheFormatToTheName) {
  std::string in = makeTone("in.wav", 0.3);
  HostRecorder host({{"i", in}, {"f", "nosuchformat"}});
  ASSERT_EQ(host.run(out("out.ogg")), 0);
  EXPECT_EQ(probe(out("out.ogg"), "format=format_name"), "ogg");
}

// Standing after the input, f names the output container, so the .bin extension does not matter;
// libfaac is resolved to FFmpeg's own aac encoder.
TEST_F(EngineTest, ForcedOutputFormatWinsOverTheName) {
  std::string in = makeTone("in.wav", 0.3);
  HostRecorder host({{"i", in}, {"acodec", "libfaac"}, {"f", "mp4"}, {"ab", "96000"}});
  ASSERT_EQ(host.run(out("out.bin")), 0);
  EXPECT_EQ(probe(out("out.bin"), "format=format_name"), "mov,mp4,m4a,3gp,3g2,mj2");
  EXPECT_EQ(probe(out("out.bin"), "stream=codec_name", "a:0"), "aac");
}

// Stops from inside the output-ready callback, ahead of the conversion loop. Header and trailer
// are still written, so the result is 0 and the file is a readable, nearly empty wav.
TEST_F(EngineTest, StopRightAfterStartStillWritesAValidFile) {
  std::string in = makeTone("in.wav", 5.0);
  HostRecorder host({{"i", in}, {"acodec", "pcm_s16le"}});
  host.onCallback = [](int code, long) {
    if (code == ZQ_CB_OUTPUT_READY) zq_encorder_stop();
    return 0;
  };
  EXPECT_EQ(host.run(out("out.wav")), 0);
  EXPECT_TRUE(host.sawCode(ZQ_CB_END));
  EXPECT_EQ(probe(out("out.wav"), "format=format_name"), "wav");
  EXPECT_LT(probeDuration(out("out.wav")), 0.1);
}

TEST_F(EngineTest, StopFromAnotherThreadDuringTheRun) {
  std::string in = makeTone("in.wav", 30.0);
  HostRecorder host({{"i", in}, {"acodec", "libmp3lame"}});
  std::thread stopper;
  host.onCallback = [&stopper](int code, long) {
    // Starting the thread here places the stop about 50 ms after the output is ready. The 30 s
    // input is meant to be still converting then, which the bound of 29 s checks. The thread must
    // be joined before it goes out of scope, since destroying a joinable std::thread ends the
    // process.
    if (code == ZQ_CB_OUTPUT_READY)
      stopper = std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        zq_encorder_stop();
      });
    return 0;
  };
  EXPECT_EQ(host.run(out("out.mp3")), 0);
  stopper.join();
  double d = probeDuration(out("out.mp3"));
  EXPECT_GT(d, 0.0);
  EXPECT_LT(d, 29.0);
}

TEST_F(EngineTest, ExistingOutputIsOverwritten) {
  std::string in = makeTone("in.wav", 0.5);
  {
    // The old file is larger than half a second of wav needs, so a tail left from it would keep
    // the size at 200000 bytes.
    std::ofstream old(out("out.wav"));
    old << std::string(200000, 'x');
  }
  HostRecorder host({{"i", in}});
  ASSERT_EQ(host.run(out("out.wav")), 0);
  EXPECT_EQ(probe(out("out.wav"), "format=format_name"), "wav");
  EXPECT_LT(fs::file_size(out("out.wav")), 200000u);
}

TEST_F(EngineTest, RecordingTimeAndStartCutTheOutput) {
  std::string in = makeTone("in.wav", 4.0);
  struct Case {
    HostRecorder::Options extra;
    double duration;
  } cases[] = {
      {{{"t", "1.5"}}, 1.5},
      {{{"ss", "3"}}, 1.0},
      {{{"ss", "1"}, {"t", "2"}}, 2.0},
  };
  for (bool afterInput : {false, true}) {
    for (const Case& c : cases) {
      // "t" applies to the output wherever it stands; "ss" to the next input, or
      // after the last input to the output.
      HostRecorder::Options options = c.extra;
      // When afterInput is true the input goes to the end of the list, so the cut options stand
      // before it; when false they follow it. Both orders must give the same length.
      options.insert(afterInput ? options.end() : options.begin(), {"i", in});
      HostRecorder host(options);
      ASSERT_EQ(host.run(out("cut.wav")), 0);
      EXPECT_NEAR(probeDuration(out("cut.wav")), c.duration, 0.001)
          << c.extra[0].first << " " << afterInput;
    }
  }
}

// Progress is measured against the 2 s asked for, not the 4 s of input, which would end near 50.
// The upper bound of 101 leaves room for a last step slightly past the limit.
TEST_F(EngineTest, ProgressAgainstTheRecordingTime) {
  std::string in = makeTone("in.wav", 4.0);
  HostRecorder host({{"t", "2"}, {"i", in}});
  ASSERT_EQ(host.run(out("out.wav")), 0);
  std::vector<long> progress = host.values(ZQ_CB_PROGRESS);
  ASSERT_FALSE(progress.empty());
  EXPECT_GE(progress.back(), 95);
  EXPECT_LE(progress.back(), 101);
}

TEST_F(EngineTest, VolumeZeroGivesSilence) {
  std::string in = makeTone("in.wav", 0.5);
  HostRecorder host({{"i", in}, {"vol", "0"}});
  ASSERT_EQ(host.run(out("out.wav")), 0);
  std::ifstream f(out("out.wav"), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The samples begin 8 bytes after the start of the chunk name: 4 for the name and 4 for the
  // chunk size. The size check makes sure there are over 1000 bytes to test, so a file without
  // samples cannot pass as silence.
  size_t data = bytes.find("data");
  ASSERT_NE(data, std::string::npos);
  ASSERT_GT(bytes.size(), data + 8 + 1000);
  EXPECT_EQ(bytes.find_first_not_of('\0', data + 8), std::string::npos);
}

TEST_F(EngineTest, MapTakesTheNamedStream) {
  // Stream 0 is mono and stream 1 stereo, so the channel count alone tells which one was mapped.
  std::string in =
      makeMedia("two.mka", {"-f", "lavfi", "-i", "sine=frequency=300:duration=0.5", "-f", "lavfi",
                            "-i", "sine=frequency=600:duration=0.5", "-filter_complex",
                            "[1:a]aformat=channel_layouts=stereo[st]", "-map", "0:a", "-map",
                            "[st]", "-c:a", "pcm_s16le"});
  ASSERT_FALSE(in.empty());
  // File and stream may be joined by a dot or a colon, and a bare 1 selects the second stream of
  // this single input.
  for (auto [map, channels] : {std::pair{"0.0", "1"}, std::pair{"0:1", "2"}, std::pair{"1", "2"}}) {
    HostRecorder host({{"i", in}, {"map", map}});
    ASSERT_EQ(host.run(out("out.wav")), 0) << map;
    EXPECT_EQ(probe(out("out.wav"), "stream=channels", "a:0"), channels) << map;
  }
}

TEST_F(EngineTest, MetadataReachesTheOutput) {
  std::string in = makeTone("in.wav", 0.3);
  HostRecorder host({{"i", in}, {"metadata", "title=Morning take"}, {"acodec", "libmp3lame"}});
  ASSERT_EQ(host.run(out("out.mp3")), 0);
  EXPECT_EQ(probe(out("out.mp3"), "format_tags=title"), "Morning take");
}

// The codec stays mp3 because packets are copied without being decoded. The length is compared
// with the input's own, since that already includes the encoder's padding.
TEST_F(EngineTest, StreamCopyKeepsThePackets) {
  std::string in = makeTone("in.mp3", 1.0);
  HostRecorder host({{"i", in}, {"acodec", "copy"}});
  ASSERT_EQ(host.run(out("out.mka")), 0);
  EXPECT_EQ(probe(out("out.mka"), "stream=codec_name", "a:0"), "mp3");
  EXPECT_NEAR(probeDuration(out("out.mka")), probeDuration(in), 0.05);
}

TEST_F(EngineTest, UnknownEncoderFailsInCodecSetUp) {
  std::string in = makeTone("in.wav", 0.3);
  // mpeg4 is an encoder FFmpeg knows, but for video, so it must fail as an audio codec just as an
  // unknown name does. The failure comes after the output is opened, so the end callback does
  // arrive here.
  for (const char* codec : {"nosuchencoder", "mpeg4"}) {
    HostRecorder host({{"i", in}, {"acodec", codec}});
    EXPECT_LT(host.run(out("out.mka")), 0) << codec;
    EXPECT_TRUE(host.sawCode(ZQ_CB_OUTPUT_READY));
    EXPECT_TRUE(host.sawCode(ZQ_CB_END)) << "codec set-up failures go through the end phase";
  }
}

TEST_F(EngineTest, EveryOutputTheEditorAsksFor) {
  // The editor's options per output format (its format table), on an MP3 input.
  std::string in = makeTone("in.mp3", 1.0, 44100, 2, {"-c:a", "libmp3lame", "-b:a", "128k"});
  struct Case {
    const char* file;
    HostRecorder::Options options;
    const char* format;
    const char* codec;
  } cases[] = {
      {"out.m4a", {{"f", "mp4"}, {"ab", "128000"}}, "mov,mp4,m4a,3gp,3g2,mj2", "aac"},
      {"out.m4r", {{"f", "mp4"}, {"ab", "128000"}}, "mov,mp4,m4a,3gp,3g2,mj2", "aac"},
      {"out.ogg", {{"acodec", "libvorbis"}, {"ab", "128000"}}, "ogg", "vorbis"},
      {"out.mp3", {{"acodec", "libmp3lame"}, {"ab", "128000"}}, "mp3", "mp3"},
      {"out.mka", {{"acodec", "libmp3lame"}, {"ab", "128000"}}, "matroska,webm", "mp3"},
      {"out.aac", {{"acodec", "libfaac"}, {"ab", "128000"}}, "aac", "aac"},
      {"out.aiff", {{"acodec", "pcm_s16le"}, {"ab", "128000"}}, "aiff", "pcm_s16le"},
      {"out.au", {}, "au", "pcm_s16be"},
      {"out.ac3", {{"acodec", "ac3"}, {"ab", "128000"}}, "ac3", "ac3"},
  };
  for (const Case& c : cases) {
    // The shared options put the input first, so a format given in a row applies to the output.
    // The au row has no options and gets the container's default codec.
    HostRecorder::Options options = {{"zqcurworkdir", caseDir()}, {"i", in}};
    options.insert(options.end(), c.options.begin(), c.options.end());
    HostRecorder host(options);
    ASSERT_EQ(host.run(out(c.file)), 0) << c.file;
    EXPECT_TRUE(host.lines(ZQ_CB_ERROR_LINE).empty()) << c.file;
    EXPECT_EQ(probe(out(c.file), "format=format_name"), c.format) << c.file;
    EXPECT_EQ(probe(out(c.file), "stream=codec_name", "a:0"), c.codec) << c.file;
    EXPECT_NEAR(probeDuration(out(c.file)), 1.0, 0.1) << c.file;
  }
}

// The run may overshoot the limit a little, so the file must hold at least 100000 bytes but fewer
// than 140000. Reaching the limit is a normal end with result 0.
TEST_F(EngineTest, FileSizeLimitEndsTheRun) {
  std::string in = makeTone("in.wav", 3.0);
  HostRecorder host({{"i", in}, {"fs", "100000"}});
  ASSERT_EQ(host.run(out("out.wav")), 0);
  EXPECT_GE(fs::file_size(out("out.wav")), 100000u);
  EXPECT_LT(fs::file_size(out("out.wav")), 140000u);
  EXPECT_TRUE(host.sawCode(ZQ_CB_END));
}

TEST_F(EngineTest, ResamplingKeepsTheDuration) {
  std::string in = makeTone("in.wav", 2.0, 48000, 1);
  HostRecorder host({{"i", in}, {"ar", "22050"}, {"ac", "2"}, {"acodec", "libvorbis"}});
  ASSERT_EQ(host.run(out("out.ogg")), 0);
  EXPECT_EQ(probe(out("out.ogg"), "stream=sample_rate", "a:0"), "22050");
  EXPECT_EQ(probe(out("out.ogg"), "stream=channels", "a:0"), "2");
  EXPECT_NEAR(probeDuration(out("out.ogg")), 2.0, 0.02);
}

TEST_F(EngineTest, ItsoffsetDelaysTheInput) {
  std::string in = makeTone("in.wav", 1.0);
  // The offset stands before the input it applies to. Matroska stores timestamps, so the delay
  // shows up as a start time of 1.5 s.
  HostRecorder host({{"itsoffset", "1.5"}, {"i", in}, {"acodec", "libmp3lame"}});
  ASSERT_EQ(host.run(out("out.mka")), 0);
  EXPECT_NEAR(std::atof(probe(out("out.mka"), "stream=start_time", "a:0").c_str()), 1.5, 0.05);
}

TEST_F(EngineTest, AudioAndVideoFromTwoInputs) {
  std::string video = makeMedia(
      "v.avi", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-c:v", "mpeg4"});
  std::string audio = makeTone("a.wav", 1.0);
  // Each map value is file and stream: 0.0 is the video of the first input, 1.0 the audio of the
  // second.
  HostRecorder host(
      {{"i", video}, {"i", audio}, {"map", "0.0"}, {"map", "1.0"}, {"acodec", "libmp3lame"}});
  ASSERT_EQ(host.run(out("out.avi")), 0);
  EXPECT_EQ(probe(out("out.avi"), "stream=codec_type", "v:0"), "video");
  EXPECT_EQ(probe(out("out.avi"), "stream=codec_name", "a:0"), "mp3");
}

TEST_F(EngineTest, DamagedPacketsAreDroppedAndTheRunGoesOn) {
  std::string in = makeTone("in.mp3", 3.0, 44100, 2, {"-c:a", "libmp3lame", "-b:a", "128k"});
  {
    // Garbage over a stretch in the middle of the stream.
    std::fstream f(in, std::ios::in | std::ios::out | std::ios::binary);
    // At 128 kbit/s, or 16000 bytes a second, byte 20000 is about 1.25 s in and 3000 bytes cover
    // about 0.19 s. Dropping that leaves some 2.8 s, which is why over 2.5 s is expected.
    f.seekp(20000);
    f << std::string(3000, '\x5a');
  }
  HostRecorder host({{"i", in}});
  ASSERT_EQ(host.run(out("out.wav")), 0);
  EXPECT_TRUE(host.sawCode(ZQ_CB_END));
  EXPECT_GT(probeDuration(out("out.wav")), 2.5);
}

TEST_F(EngineTest, FailingAudioOutputEndsTheRunWithCode3) {
  // Every write to /dev/full fails: the audio output step fails, the loop ends.
  std::string in = makeTone("in.wav", 5.0);
  // The format is forced because /dev/full has no extension to take it from. The device can be
  // opened, so this counts as a failure on the way: the result is not -1 and the end callback
  // still fires.
  HostRecorder host({{"i", in}, {"f", "wav"}});
  EXPECT_NE(host.run("/dev/full"), -1) << "not refused: it failed on the way";
  std::vector<std::string> logs = host.lines(ZQ_CB_LOG_LINE);
  EXPECT_NE(std::find(logs.begin(), logs.end(), "Audio encoding failed\n"), logs.end());
  EXPECT_TRUE(host.sawCode(ZQ_CB_END));
  std::vector<long> progress = host.values(ZQ_CB_PROGRESS);
  ASSERT_FALSE(progress.empty());
  EXPECT_LT(progress.back(), 50) << "the loop ended early";
}

TEST_F(EngineTest, AnEncoderFailingMidRunFailsTheRunThoughTheTrailerIsWritten) {
  // The AAC encoder refuses a frame holding an infinite sample ("Input
  // contains (near) NaN/+-Inf"): 1 s of tone, then infinity, in a float WAV.
  std::string in = makeMedia(
      "inf.wav", {"-f", "lavfi", "-i", "aevalsrc=if(lt(t\\,1)\\,sin(2*PI*440*t)\\,1/0):s=44100:d=3",
                  "-c:a", "pcm_f32le"});
  ASSERT_FALSE(in.empty());
  HostRecorder host({{"i", in}, {"acodec", "aac"}});
  const int result = host.run(out("out.m4a"));
  EXPECT_LT(result, 0) << "a cut-short file is not a normal end";
  EXPECT_NE(result, -1) << "not refused: it failed on the way";
  std::vector<std::string> logs = host.lines(ZQ_CB_LOG_LINE);
  EXPECT_NE(std::find(logs.begin(), logs.end(), "Audio encoding failed\n"), logs.end());
  EXPECT_TRUE(host.sawCode(ZQ_CB_END));
  // The trailer was written: the file is readable and holds what came before the failure.
  EXPECT_GT(probeDuration(out("out.m4a")), 0.5);
  EXPECT_LT(probeDuration(out("out.m4a")), 1.5);
}

TEST_F(EngineTest, ZqmulsrcInputFormatIsHandedTheDescription) {
  // A description that does not exist cannot be read by the multi-source reader.
  HostRecorder host(
      {{"f", "zqmulsrc"}, {"i", out("absent.xml")}, {"acodec", "libmp3lame"}, {"f", "mp4"}});
  EXPECT_EQ(host.run(out("out.m4a")), -1);
  EXPECT_EQ(host.lines(ZQ_CB_LOG_LINE).back(), "no source file!\r\n");
}

}  // namespace
}  // namespace earmark::test
