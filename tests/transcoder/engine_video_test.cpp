// Video through the engine: decode, the host's filter, scale, encode.
#include "host_recorder.h"
#include "media_fixtures.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace earmark::test {
namespace {

// Each test gets its own one-second AVI with 160x120 video at 25 frames per second and PCM sound,
// so the expected 25 frames and the 40000 µs spacing follow from this clip.
class EngineVideoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so no test meets an empty input_ because
    // the programs are absent.
    if (!haveProgram("ffmpeg") || !haveProgram("ffprobe"))
      GTEST_SKIP() << "ffmpeg and ffprobe are needed";
    zq_encorder_init();
    input_ = makeMedia(
        "in.avi", {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1", "-f", "lavfi",
                   "-i", "sine=duration=1", "-c:v", "mpeg4", "-c:a", "pcm_s16le"});
    ASSERT_FALSE(input_.empty());
  }
  std::string input_;
};

TEST_F(EngineVideoTest, HostFilterSeesEveryFrameAsPackedBgr) {
  HostRecorder host({{"i", input_}, {"vcodec", "mpeg4"}, {"acodec", "aac"}});
  // Statics let the lambda use these without a capture. They outlive the test body, so they are
  // set again before each run, which matters when the test is repeated in one process.
  static int frames;
  static bool wellFormed;
  frames = 0;
  wellFormed = true;
  host.onCallback = [](int code, long value) {
    // Answering 1 is what makes the engine send frames. The next test leaves onCallback unset, so
    // the recorder answers 0 and no frame arrives.
    if (code == ZQ_CB_ASK_VIDEO_FILTER) return 1;
    if (code == ZQ_CB_VIDEO_FRAME) {
      auto* frame = reinterpret_cast<zq_video_frame*>(value);
      // The size of 57600 bytes means rows of 480 bytes with no padding. At 25 frames per second a
      // frame lasts 40000 µs, so frame 3 must carry 120000. The && keeps one bad frame from being
      // hidden by later good ones.
      wellFormed = wellFormed && frame->width == 160 && frame->height == 120 &&
                   frame->size == 160 * 120 * 3 && frame->pts_us == frames * 40000;
      // Paint the picture pure blue (B, G, R) in place.
      for (int i = 0; i < frame->size; i += 3) {
        frame->data[i] = 255;
        frame->data[i + 1] = 0;
        frame->data[i + 2] = 0;
      }
      ++frames;
    }
    return 0;
  };
  std::string out = caseDir() + "/out.mp4";
  ASSERT_EQ(host.run(out), 0);
  EXPECT_EQ(frames, 25);
  EXPECT_TRUE(wellFormed);
  EXPECT_EQ(probe(out, "stream=codec_name", "v:0"), "mpeg4");
  EXPECT_EQ(probe(out, "stream=nb_frames", "v:0"), "25");
  EXPECT_EQ(probe(out, "stream=codec_name", "a:0"), "aac");
  std::vector<std::string> status = host.lines(ZQ_CB_STATUS_LINE);
  ASSERT_FALSE(status.empty());
  // rfind with position 0 looks at the start of the line alone, so this is a prefix test and the
  // size that follows may vary.
  EXPECT_EQ(status.back().rfind("Frames:    25 size=", 0), 0u) << status.back();

  // The painted frames reached the encoder: a decoded pixel is blue.
  std::string pixel = caseDir() + "/pixel.rgb";
  // The crop takes a 2x2 block at the picture's centre, 12 bytes as rgb24, of which the first
  // pixel is read below.
  const char* argv[] = {"ffmpeg",    "-v",        "error",    "-y",    "-i",
                        out.c_str(), "-frames:v", "1",        "-vf",   "crop=2:2:80:60",
                        "-f",        "rawvideo",  "-pix_fmt", "rgb24", pixel.c_str(),
                        nullptr};
  ASSERT_EQ(runCommand(argv), 0);
  FILE* f = std::fopen(pixel.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  unsigned char rgb[3] = {};
  ASSERT_EQ(std::fread(rgb, 1, 3, f), 3u);
  std::fclose(f);
  // The order is now R, G, B, so blue is the last byte. The bounds are loose because YUV
  // conversion and lossy coding shift the pure colour.
  EXPECT_LT(rgb[0], 40);
  EXPECT_LT(rgb[1], 40);
  EXPECT_GT(rgb[2], 200);
}

TEST_F(EngineVideoTest, WithoutFilterNoFramesAreSentAndSizeAndRateApply) {
  HostRecorder host({{"i", input_}, {"s", "80x60"}, {"r", "10"}, {"an", ""}});
  std::string out = caseDir() + "/out.avi";
  ASSERT_EQ(host.run(out), 0);
  EXPECT_FALSE(host.sawCode(ZQ_CB_VIDEO_FRAME));
  EXPECT_EQ(probe(out, "stream=width", "v:0"), "80");
  EXPECT_EQ(probe(out, "stream=height", "v:0"), "60");
  EXPECT_EQ(probe(out, "stream=r_frame_rate", "v:0"), "10/1");
  // ffprobe succeeds but prints nothing when no stream matches, so the empty string here means
  // that no audio was written.
  EXPECT_EQ(probe(out, "stream=codec_type", "a:0"), "");
}

TEST_F(EngineVideoTest, AudioOnlyOutputOfAVideoFile) {
  HostRecorder host({{"i", input_}, {"vn", ""}, {"acodec", "libmp3lame"}});
  std::string out = caseDir() + "/out.mka";
  ASSERT_EQ(host.run(out), 0);
  EXPECT_EQ(probe(out, "stream=codec_type", "v:0"), "");
  EXPECT_EQ(probe(out, "stream=codec_name", "a:0"), "mp3");
}

}  // namespace
}  // namespace earmark::test
