// Descriptions run through the transcoder as the editor runs them: "f" =
// "zqmulsrc", "i" = the description; ffprobe reads what came out.
#include "IZQMulScr_profile.h"
#include "ffmpeg.h"
#include "host_recorder.h"
#include "media_fixtures.h"
#include "mulsrc_fixtures.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

using earmark::test::HostRecorder;
using earmark::test::probe;
using earmark::test::probeDuration;
using mulsrc_test::makeMedia;
using mulsrc_test::writeDescription;

// Runs whole transcodes: the tests generate short media, name them in a description, let the
// engine convert it and measure the result with ffprobe or from decoded pixels. track() and
// audioGroup() assemble the XML, and run() gives it to a HostRecorder, whose record of callbacks
// lets errors, log lines and progress be checked beside the output file. The engine is initialised
// once, before the first test of the suite. The last test has the description written by
// IZQMulScr_profile, so writer and reader are held to the same format. The constant is the length
// of one MP3 packet at 44.1 kHz, about 26 ms, used as a tolerance.
constexpr double kMp3Packet = 1152.0 / 44100.0;

std::string out(const std::string& name) { return earmark::test::caseDir() + "/" + name; }

// Rate and channels equal what tone() produces by default, so tests that only measure length
// involve no resampling.
std::string audioGroup(const std::string& tracks) {
  return "<zqgroup type=\"audio\" sample_rate=\"44100\" channels=\"2\">" + tracks + "</zqgroup>";
}
// The name goes into the XML unescaped, so paths must be free of quotes, ampersands and angle
// brackets.
std::string track(const std::string& file, const std::string& extra = "") {
  return "<zqtrack file=\"" + file + "\" " + extra + "/>";
}

// Runs the engine on `description` into `output`; the host's record is returned.
HostRecorder run(const std::string& description, const std::string& output,
                 HostRecorder::Options extra = {}, int* result = nullptr) {
  HostRecorder::Options options = {{"f", "zqmulsrc"}, {"i", description}};
  // The test's own options, such as the codecs, are added behind the reader and the description,
  // in the order given.
  options.insert(options.end(), extra.begin(), extra.end());
  HostRecorder host(options);
  int rc = host.run(output);
  if (result) *result = rc;
  return host;
}

// The values are strings because they go into the command line as they are. ffmpeg's sine source
// is mono, so it is "-ac 2" that makes the default file stereo.
std::string tone(const char* name, const char* seconds, const char* rate = "44100",
                 const char* channels = "2") {
  return makeMedia(name, {"-f", "lavfi", "-i", std::string("sine=f=440:d=") + seconds, "-ac",
                          channels, "-ar", rate});
}

class MulsrcEngine : public testing::Test {
 protected:
  // googletest calls this once for the whole suite, not before each test.
  static void SetUpTestSuite() { zq_encorder_init(); }
};

TEST_F(MulsrcEngine, TwoPiecesOfOneMp3GiveSevenAndAHalfSeconds) {
  std::string mp3 =
      makeMedia("tone63.mp3", {"-f", "lavfi", "-i", "sine=f=440:d=63", "-ac", "2", "-b:a", "64k"});
  // The pieces last 5.5 s and 2 s, which makes the 7.5 s expected. Both lie inside the 63 s file,
  // so no silence has to be filled in.
  std::string xml = writeDescription(
      "example.xml", audioGroup(track(mp3, "start=\"00:00:05.000\" end=\"00:00:10.500\"") +
                                track(mp3, "start=\"00:01:00.000\" end=\"00:01:02.000\"")));
  int rc = -1;
  HostRecorder host = run(xml, out("cut.mp3"), {{"acodec", "libmp3lame"}, {"ab", "128000"}}, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(host.sawCode(ZQ_CB_END));
  EXPECT_TRUE(host.lines(ZQ_CB_ERROR_LINE).empty());
  // Two packets are about 52 ms; the cuts fall on packet boundaries, not on the exact times.
  EXPECT_NEAR(probeDuration(out("cut.mp3")), 7.5, 2 * kMp3Packet);
  // Progress runs up to the end of the joined input.
  std::vector<long> progress = host.values(ZQ_CB_PROGRESS);
  ASSERT_FALSE(progress.empty());
  // The last report may come a little before the end, so 95 is enough, but it must not pass 100.
  EXPECT_GE(progress.back(), 95);
  EXPECT_LE(progress.back(), 100);
}

TEST_F(MulsrcEngine, TwoFiveSecondTracksJoinToTen) {
  std::string wav = tone("five.wav", "5");
  // The same file is named twice without times, so the second track has to begin again at the
  // file's start.
  HostRecorder host =
      run(writeDescription("join.xml", audioGroup(track(wav) + track(wav))), out("join.wav"));
  EXPECT_NEAR(probeDuration(out("join.wav")), 10.0, 0.03);
}

TEST_F(MulsrcEngine, AMissingFileIsReportedAndEndsItsGroup) {
  std::string wav = tone("five.wav", "5");
  std::string missing = mulsrc_test::mediaDir() + "/gone.mp3";
  int rc = -1;
  HostRecorder host =
      run(writeDescription("missing.xml", audioGroup(track(wav) + track(missing) + track(wav))),
          out("missing.wav"), {}, &rc);
  // A track that cannot be opened does not fail the run: the return value stays 0 and only the
  // error line tells the host.
  EXPECT_EQ(rc, 0);
  std::vector<std::string> errors = host.lines(ZQ_CB_ERROR_LINE);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Failed Open File [" + missing + "]!\r\n");
  // Five seconds, not ten: the third track is a good file, but the group has already ended at the
  // missing one.
  EXPECT_NEAR(probeDuration(out("missing.wav")), 5.0, 0.03);
}

TEST_F(MulsrcEngine, URLsAndDevicesAreNotOpened) {
  // A network address, a device that would never run out of data, and ffmpeg's pipe protocol. All
  // three must be reported just like a missing file.
  const std::string names[] = {"http://127.0.0.1:9/a.mp3", "/dev/zero", "pipe:0"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    HostRecorder host = run(writeDescription("url.xml", audioGroup(track(name))), out("url.wav"));
    std::vector<std::string> errors = host.lines(ZQ_CB_ERROR_LINE);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Failed Open File [" + name + "]!\r\n");
  }
  std::string wav = tone("five.wav", "5");
  // The file itself is readable, so the refusal comes from the format alone: lavfi is an ffmpeg
  // input device that generates media, not a file format.
  HostRecorder device =
      run(writeDescription("device.xml", audioGroup(track(wav, "format=\"lavfi\""))), out("d.wav"));
  EXPECT_EQ(device.lines(ZQ_CB_ERROR_LINE),
            std::vector<std::string>{"Failed Open File [" + wav + "]!\r\n"});
}

TEST_F(MulsrcEngine, DescriptionsThatCannotBeReadRefuseTheRun) {
  std::string notXml = out("not.xml");
  // The temporary stream is closed at the end of this statement, so the cut-off text is on disk
  // before the engine reads it.
  std::ofstream(notXml) << "<zqmulsrc><zqgroup type=\"audio\"";
  // Three ways to have nothing to read: broken XML, a path with no file, and well-formed XML
  // without a usable group.
  const std::string cases[] = {notXml, out("absent.xml"),
                               writeDescription("odd.xml", "<zqgroup type=\"midi\"/>")};
  for (const std::string& xml : cases) {
    SCOPED_TRACE(xml);
    int rc = 0;
    HostRecorder host = run(xml, out("refused.wav"), {}, &rc);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(host.lines(ZQ_CB_LOG_LINE).back(), "no source file!\r\n");
    // A refused run sends no end callback, so a host has to look at the return value too and not
    // wait for ZQ_CB_END alone.
    EXPECT_FALSE(host.sawCode(ZQ_CB_END));
  }
}

TEST_F(MulsrcEngine, MissingStartsAndEndsAreFilledFromHalfASecond) {
  std::string two = tone("two.wav", "2");
  // The offset moves the time stamps and adds no audio: the file still holds 2 s of tone, but its
  // first chunk is stamped 0.7 s.
  std::string late07 = makeMedia("late07.mka", {"-f", "lavfi", "-i", "sine=f=440:d=2", "-ac", "2",
                                                "-c:a", "pcm_s16le", "-output_ts_offset", "0.7"});
  std::string late045 =
      makeMedia("late045.mka", {"-f", "lavfi", "-i", "sine=f=440:d=2", "-ac", "2", "-c:a",
                                "pcm_s16le", "-output_ts_offset", "0.45"});
  struct Case {
    std::string track;
    double seconds;
  } cases[] = {
      {track(late07), 2.7},              // 0.7 s before the first chunk: filled
      {track(late045), 2.0},             // 0.45 s: not filled
      {track(two, "end=\"4\""), 4.0},    // 2 s past the file: filled
      {track(two, "end=\"2.4\""), 2.0},  // 0.4 s past: not filled
      {track(two), 2.0},                 // no end: never filled
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.track);
    run(writeDescription("fill.xml", audioGroup(c.track)), out("fill.wav"));
    // The tolerance is far below the 0.4 s gap, so a wrongly filled 2.4 s or 2.45 s cannot pass
    // for 2.0 s.
    EXPECT_NEAR(probeDuration(out("fill.wav")), c.seconds, 0.05);
  }
}

TEST_F(MulsrcEngine, MonoAt22050IsResampledIntoAStereoGroup) {
  std::string mono = tone("mono22k.wav", "2", "22050", "1");
  run(writeDescription("mono.xml", audioGroup(track(mono))), out("stereo.wav"));
  EXPECT_EQ(probe(out("stereo.wav"), "stream=sample_rate", "a:0"), "44100");
  EXPECT_EQ(probe(out("stereo.wav"), "stream=channels", "a:0"), "2");
  // The length shows that the samples were converted and not just relabelled: 44,100 mono samples
  // read as stereo at 44.1 kHz would last only 0.5 s.
  EXPECT_NEAR(probeDuration(out("stereo.wav")), 2.0, 0.02);
}

TEST_F(MulsrcEngine, APacketExactlyAtTheEndIsTaken) {
  // 48 kHz MP3 frames last exactly 24 ms: the eleventh packet starts at 240 ms.
  std::string mp3 =
      makeMedia("p48.mp3", {"-f", "lavfi", "-i", "sine=f=440:d=1", "-ac", "2", "-ar", "48000"});
  auto samples = [&](const char* end) {
    // The group runs at the file's own 48 kHz, so no resampling disturbs the sample count.
    std::string xml = writeDescription(
        "exact.xml", "<zqgroup type=\"audio\" sample_rate=\"48000\">" +
                         track(mp3, std::string("end=\"") + end + "\"") + "</zqgroup>");
    run(xml, out("exact.wav"));
    // For WAV the stream's time base is one sample, so duration_ts is the number of samples per
    // channel.
    return std::atol(probe(out("exact.wav"), "stream=duration_ts", "a:0").c_str());
  };
  long before = samples("239999us");
  long at = samples("240000us");
  // With an end of 239,999 µs the ten packets starting at 0 to 216 ms are taken. One microsecond
  // later the packet starting at 240 ms comes in as well, adding its 1152 samples.
  EXPECT_EQ(at - before, 1152);
  // The next packet starts only at 264 ms, so another microsecond changes nothing.
  EXPECT_EQ(samples("240001us"), at);
}

TEST_F(MulsrcEngine, A640x360VideoIsLetterboxedInto352x288) {
  std::string video =
      makeMedia("v640.mkv", {"-f", "lavfi", "-i", "testsrc=size=640x360:rate=25:duration=1", "-c:v",
                             "mpeg4", "-q:v", "2"});
  std::string xml =
      writeDescription("video.xml", "<zqgroup type=\"video\">" + track(video) + "</zqgroup>");
  int rc = -1;
  // FFV1 is lossless, which is what allows the bars to be compared with exact values below.
  run(xml, out("box.mkv"), {{"vcodec", "ffv1"}}, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(probe(out("box.mkv"), "stream=width", "v:0"), "352");
  EXPECT_EQ(probe(out("box.mkv"), "stream=height", "v:0"), "288");
  // One picture from the middle, as planar 4:2:0.
  std::string yuv = out("frame.yuv");
  std::string box = out("box.mkv");
  const char* argv[] = {"ffmpeg",    "-v",       "error",   "-nostdin",  "-y",   "-i",
                        box.c_str(), "-ss",      "0.5",     "-frames:v", "1",    "-f",
                        "rawvideo",  "-pix_fmt", "yuv420p", yuv.c_str(), nullptr};
  ASSERT_EQ(earmark::test::runCommand(argv), 0);
  std::ifstream in(yuv, std::ios::binary);
  std::vector<uint8_t> pic((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const int w = 352, h = 288;
  ASSERT_EQ(pic.size(), static_cast<size_t>(w * h * 3 / 2));
  // Scaled to 352 wide, the picture is 352 × 360 / 640 = 198 rows high, leaving 90 rows for two
  // bars of about 45. The rows tested are the outer edge of each bar and one close to the picture.
  for (int row : {0, 43, 244, 287})
    for (int x : {0, 175, 351}) {
      SCOPED_TRACE(testing::Message() << "row " << row << " x " << x);
      EXPECT_EQ(pic[static_cast<size_t>(row * w + x)], 16);
      // The first chroma plane follows the w × h luma bytes at half width and half height. Row 43,
      // x 175 is thus byte 101376 + 21 × 176 + 87 = 105159. Black is luma 16 with neutral chroma
      // 128.
      EXPECT_EQ(pic[static_cast<size_t>(w * h + (row / 2) * (w / 2) + x / 2)], 128);
    }
  int lit = 0;
  // Counts bright pixels down one middle column, to show that there is a picture between the bars.
  // 150 of 200 rows are enough, as the test pattern may have dark parts.
  for (int row = 44; row < 244; ++row) lit += pic[static_cast<size_t>(row * w + 176)] > 40;
  EXPECT_GT(lit, 150);
}

TEST_F(MulsrcEngine, AVideoAndAnAudioGroupGiveOneFileWithBoth) {
  std::string av = makeMedia(
      "av.mkv", {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=3", "-f", "lavfi",
                 "-i", "sine=f=440:d=3", "-c:v", "mpeg4", "-c:a", "flac", "-ac", "2"});
  // Both groups cut the same two seconds from the same file, so picture and sound should end
  // together.
  std::string piece = track(av, "start=\"0.5\" end=\"2.5\"");
  std::string xml = writeDescription(
      "av.xml", "<zqgroup type=\"video\" width=\"320\" height=\"240\" fps=\"25\">" + piece +
                    "</zqgroup>" + audioGroup(piece));
  int rc = -1;
  HostRecorder host = run(xml, out("av-out.mkv"), {{"vcodec", "ffv1"}, {"acodec", "flac"}}, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_TRUE(host.lines(ZQ_CB_ERROR_LINE).empty());
  EXPECT_EQ(probe(out("av-out.mkv"), "stream=codec_name", "v:0"), "ffv1");
  EXPECT_EQ(probe(out("av-out.mkv"), "stream=codec_name", "a:0"), "flac");
  EXPECT_NEAR(probeDuration(out("av-out.mkv")), 2.0, 0.1);
  const char* argv[] = {"ffprobe",
                        "-v",
                        "error",
                        "-count_frames",
                        "-select_streams",
                        "v:0",
                        "-show_entries",
                        "stream=nb_read_frames",
                        "-of",
                        "csv=p=0",
                        nullptr,
                        nullptr};
  std::string file = out("av-out.mkv");
  // Fills the first of the two null slots; the second must stay null to end the list. The array
  // keeps only the pointer, so the string has to outlive the command.
  argv[10] = file.c_str();
  std::string frames;
  ASSERT_EQ(earmark::test::runCommand(argv, &frames), 0);
  // Two seconds at 25 frames per second give 50. ffprobe decodes the stream to count them, so this
  // does not rest on a number stored in the file.
  EXPECT_NEAR(std::atoi(frames.c_str()), 50, 2);
}

TEST_F(MulsrcEngine, WhatTheWriterWritesTheEngineReads) {
  std::string wav = tone("five.wav", "5");
  IZQMulScr_profile* writer = CreateIZQMulScr_P();
  ASSERT_NE(writer, nullptr);
  int g = writer->NewGroup(1);
  writer->SetGroupAttribute(g, L"sample_rate", L"44100");
  writer->SetGroupAttribute(g, L"channels", L"2");
  // Widening byte by byte is right for ASCII paths only; the same goes for the path of the
  // description below.
  std::wstring file(wav.begin(), wav.end());
  // The later piece comes first, so the tracks must be played in the order they were added, not by
  // time. They last 1.5 s and 0.5 s, together the 2 s expected.
  for (auto [start, end] :
       {std::pair{L"00:00:03.000", L"00:00:04.500"}, std::pair{L"00:00:00.500", L"00:00:01.000"}}) {
    int t = writer->NewTrack(g);
    writer->SetTrackAttribute(g, t, L"file", file.c_str());
    writer->SetTrackAttribute(g, t, L"start", start);
    writer->SetTrackAttribute(g, t, L"end", end);
  }
  std::string xml = out("my.xml");
  std::wstring widePath(xml.begin(), xml.end());
  // Has to come before the writer is destroyed; from here on the engine works from the file alone.
  ASSERT_EQ(writer->WriteFile(widePath.c_str()), 0);
  DestroyIZQMulScr_P(writer);
  int rc = -1;
  run(xml, out("edit.wav"), {}, &rc);
  EXPECT_EQ(rc, 0);
  // Each piece is cut at the WAV reader's packets of 1024 frames.
  EXPECT_NEAR(probeDuration(out("edit.wav")), 2.0, 2 * 1024 / 44100.0);
}

}  // namespace
