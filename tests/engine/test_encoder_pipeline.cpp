// The engine and the encoder program together: an application's capture goes
// through the shared region into encoded files, checked with ffprobe/ffmpeg.
#include "JxAudioEngine.h"
#include "capture_side.h"
#include "encoder_fixture.h"
#include "engine_test_support.h"
#include "shareRegion.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace earmark::test;

namespace {

// The application-recording format sets with their default profile values.
const FormatCase kFormats[] = {
    {"mp3", "mp3", "libmp3lame", 44100, 2, 128000},   {"aac", "aac", "libfaac", 44100, 2, 128000},
    {"m4a", "m4a", "aac", 44100, 2, 128000},          {"m4r", "m4r", "aac", 48000, 2, 128000},
    {"ogg", "ogg", "libvorbis", 44100, 2, 128000},    {"flac", "flac", "flac", 44100, 2, 1411200},
    {"wav", "wav", "pcm_s16le", 44100, 2, 1411200},   {"wav", "wav", "pcm_mulaw", 8000, 1, 64000},
    {"aiff", "aiff", "pcm_s16be", 44100, 2, 1411200}, {"au", "au", "pcm_s16be", 44100, 2, 1411200},
    {"ac3", "ac3", "ac3", 48000, 2, 192000},          {"mp2", "mp2", "mp2", 48000, 2, 192000},
    {"mka", "mka", "libvorbis", 44100, 2, 160000},    {"ra", "ra", "real_144", 8000, 1, 8000},
    {"wma", "wma", "wmav2", 44100, 2, 128000},
};

using PipelineTest = EncoderFixture;

}  // namespace

// The same number serves as capture ID and encoder path, so route() joins the capture to its own
// encoder. Parameters, encoder and recording are set up before the application starts, so the tone
// finds the whole chain in place from its first sample.
TEST_F(PipelineTest, OneApplicationToMp3HoldsItsToneForTheTimeItPlayed) {
  uint32_t id = addApp("alpha-mp3", "--freq 440 --seconds 5");
  ASSERT_NE(0u, id);
  const std::string file = caseDir() + "/alpha.mp3";
  route(id, {id});
  side_->addParameters(id, kFormats[0], file);
  ASSERT_EQ(0, JxAudioEncodItemApp_LoadEncoderAppEx(id, id));
  ASSERT_EQ(0, JxAudioRecordItemApp_StartRecordApp(id));
  ASSERT_EQ(0, JxAudioRecordItemApp_LoadClientApp(id));
  // The application ends by itself after its 5 s tone; the 12 s limit leaves room for start-up.
  ASSERT_TRUE(Collector::instance().waitForStatus(id, JX_RECORDER_MSG_APP_ENDED, 12000));
  ASSERT_EQ(0, JxAudioRecordItemApp_StopRecordApp(id));
  ASSERT_TRUE(Collector::instance().waitForStatus(id, JX_RECORDER_MSG_RECORD_STOPPED, 1000));
  // The encoder is told to finish only after the recording has reported its stop, so no audio can
  // still be on its way to it.
  side_->stop(id);
  ASSERT_TRUE(waitClosed(id, 5000));
  // The whole message list is compared, so a repeated or additional message fails the test as
  // well.
  EXPECT_EQ((std::vector<uint32_t>{JX_ENCODER_MSG_OPENED, JX_ENCODER_MSG_CLOSED}),
            encoderMessages(id));

  auto probe = probeFile(file);
  EXPECT_EQ("mp3", probe["codec_name"]);
  EXPECT_EQ("44100", probe["sample_rate"]);
  std::vector<float> audio = decodeFile(file, 44100);
  // 4.4 Hz is one percent of the tone.
  EXPECT_NEAR(440.0, toneFrequency(audio, 44100), 4.4);
  EXPECT_NEAR(5.0, soundSeconds(audio, 44100), lengthTolerance(5.0));
}

// The application is still playing when the recording stops, so the file is measured against what
// the collector received, not against a fixed length.
TEST_F(PipelineTest, StopFinishesTheFileWithTheAudioUpToTheStop) {
  uint32_t id = addApp("alpha-stop", "--freq 440 --seconds 10");
  const std::string file = caseDir() + "/stopped.flac";
  route(id, {id});
  side_->addParameters(id, {"flac", "flac", "flac", 48000, 2, 0}, file);
  ASSERT_EQ(0, JxAudioEncodItemApp_LoadEncoderAppEx(id, id));
  ASSERT_EQ(0, JxAudioRecordItemApp_StartRecordApp(id));
  ASSERT_EQ(0, JxAudioRecordItemApp_LoadClientApp(id));
  // Waiting for the stream keeps application start-up out of the 3 s that follow.
  ASSERT_TRUE(Collector::instance().waitForStatus(id, JX_RECORDER_MSG_STREAM_ADDED, 3000));
  sleepMillis(3000);
  ASSERT_EQ(0, JxAudioRecordItemApp_StopRecordApp(id));
  ASSERT_TRUE(Collector::instance().waitForStatus(id, JX_RECORDER_MSG_RECORD_STOPPED, 1000));
  // What was captured up to the stop must all reach the file.
  uint32_t rate = 0;
  // Read after the stop report, when the captured audio is complete. The call also fills in the
  // capture rate, which the next line needs to turn samples into seconds.
  std::vector<float> capturedAudio = Collector::instance().audioOf(id, &rate);
  const double captured = soundSeconds(capturedAudio, rate);
  side_->stop(id);
  ASSERT_TRUE(waitClosed(id, 5000));
  std::vector<float> audio = decodeFile(file, 48000);
  // The speaker plays with its own latency, so less than 3 s may have been heard.
  EXPECT_GT(captured, 0.5);
  // The margin of 30 ms is less than one 40 ms chunk, so losing a whole chunk at the end would
  // show.
  EXPECT_NEAR(captured, soundSeconds(audio, 48000), 0.03);
}

// Each round starts one application and sends its capture to several encoders at once.
TEST_F(PipelineTest, EveryFormatGetsItsRateAndChannels) {
  // The region has eight encoder control records: the formats go in two rounds.
  const size_t count = sizeof kFormats / sizeof kFormats[0];
  for (size_t first = 0; first < count; first += 8) {
    // With the 15 formats of the table the rounds cover entries 0 to 7 and 8 to 14; the minimum
    // keeps the second from running past the end.
    const size_t last = std::min(count, first + 8);
    uint32_t id = addApp("alpha-formats-" + std::to_string(first), "--freq 440 --seconds 5");
    ASSERT_NE(0u, id);
    std::vector<uint64_t> paths;
    std::vector<std::string> files;
    for (size_t i = first; i < last; ++i) {
      const FormatCase& f = kFormats[i];
      paths.push_back(1000 + i);
      // The index in the name keeps formats with the same extension apart: the two wav entries
      // become tone6.wav and tone7.wav.
      files.push_back(caseDir() + "/tone" + std::to_string(i) + "." + f.extension);
      side_->addParameters(paths.back(), f, files.back());
      ASSERT_EQ(0, JxAudioEncodItemApp_LoadEncoderAppEx(uint32_t(paths.back()), paths.back()));
    }
    route(id, paths);
    ASSERT_EQ(0, JxAudioRecordItemApp_StartRecordApp(id));
    ASSERT_EQ(0, JxAudioRecordItemApp_LoadClientApp(id));
    ASSERT_TRUE(Collector::instance().waitForStatus(id, JX_RECORDER_MSG_APP_ENDED, 15000));
    JxAudioRecordItemApp_StopRecordApp(id);
    // The region must be emptied before the stops below, or the end of the tone could be missing
    // from a file.
    ASSERT_TRUE(side_->drained(5000));
    // All encoders are stopped before the first is waited for, so they finish side by side.
    for (uint64_t p : paths) side_->stop(p);
    for (size_t i = first; i < last; ++i) {
      const FormatCase& f = kFormats[i];
      SCOPED_TRACE(std::string(f.format) + "/" + f.codec);
      // paths and files start afresh in each round, hence i - first: format 10 in the second round
      // is element 2.
      ASSERT_TRUE(waitClosed(uint32_t(paths[i - first]), 8000));
      auto probe = probeFile(files[i - first]);
      EXPECT_EQ(std::to_string(f.rate), probe["sample_rate"]);
      EXPECT_EQ(std::to_string(f.channels), probe["channels"]);
      std::vector<float> audio = decodeFile(files[i - first], uint32_t(f.rate));
      EXPECT_NEAR(5.0, soundSeconds(audio, uint32_t(f.rate), 0.1f), 0.25);
      // RealAudio 14.4 is a speech codec: its tone is not kept that exactly.
      if (std::string(f.codec) != "real_144") {
        EXPECT_NEAR(440.0, toneFrequency(audio, uint32_t(f.rate)), 4.4);
      }
    }
  }
}

// No application is started here: the encoder opens its file from the parameters alone, before any
// audio arrives.
TEST_F(PipelineTest, KilledEncoderIsReportedFailedThenClosed) {
  const uint32_t path = 77;
  side_->addParameters(path, kFormats[0], caseDir() + "/killed.mp3");
  ASSERT_EQ(0, JxAudioEncodItemApp_LoadEncoderAppEx(path, path));
  uint32_t pid = 0;
  ASSERT_TRUE(Collector::instance().waitForEncoder(JX_ENCODER_MSG_OPENED, 3000, &pid));
  // kill() with process ID 0 would signal the test's own process group.
  ASSERT_GT(pid, 0u);
  ASSERT_EQ(0, kill(pid_t(pid), SIGKILL));
  ASSERT_TRUE(waitClosed(path, 3000));
  // SIGKILL cannot be caught, so the encoder cannot send the last two messages itself; they must
  // come from the side that watches it.
  EXPECT_EQ(
      (std::vector<uint32_t>{JX_ENCODER_MSG_OPENED, JX_ENCODER_MSG_FAILED, JX_ENCODER_MSG_CLOSED}),
      encoderMessages(path));
  // Event 1 is the failure in the list above; its value combines the kind of end with the signal
  // number.
  EXPECT_EQ(JX_ENCODER_FAILURE(JX_ENCODER_FAILURE_SIGNAL, SIGKILL), encoderEvents(path)[1].value);
}

TEST_F(PipelineTest, EncoderWithoutParametersClosesAfterThreeSeconds) {
  const uint32_t path = 78;
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(0, JxAudioEncodItemApp_LoadEncoderAppEx(path, path));
  ASSERT_TRUE(waitClosed(path, 6000));
  double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The lower bound shows that the encoder really waited for parameters; the upper one is the 6 s
  // limit of waitClosed.
  EXPECT_GT(waited, 2.5);
  EXPECT_EQ((std::vector<uint32_t>{JX_ENCODER_MSG_FAILED, JX_ENCODER_MSG_CLOSED}),
            encoderMessages(path));
  // No file was opened, so the failure is event 0. Its kind is an ordinary exit with code 1, not a
  // signal.
  EXPECT_EQ(JX_ENCODER_FAILURE(JX_ENCODER_FAILURE_EXIT, 1), encoderEvents(path)[0].value);
}

// The program is started directly, without fixture or engine, so the raw text lines it writes to
// its status descriptor can be checked.
TEST(EncoderProgram, BadRegionsAndUnwritableFoldersCloseAtOnce) {
  const std::string encoder = appDir() + "/DuVovavAdiriziDaravu";
  // Runs the encoder alone with its status descriptor and error stream captured.
  auto run = [&](const std::string& region, uint64_t path, std::string* errors) {
    int status[2], err[2];
    EXPECT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, status));
    EXPECT_EQ(0, pipe(err));
    pid_t pid = fork();
    if (pid == 0) {
      // The copy on descriptor 3 stays open across execl and matches the --status-fd argument.
      dup2(status[1], 3);
      dup2(err[1], 2);
      execl(encoder.c_str(), encoder.c_str(), "--region", region.c_str(), "--path-id",
            std::to_string(path).c_str(), "--status-fd", "3", nullptr);
      // Reached only if execl fails; _exit keeps the child from running the test program's exit
      // handlers.
      _exit(127);
    }
    // The parent must drop its copies of the writing ends, or the read loops below would never see
    // the end of the stream.
    close(status[1]);
    close(err[1]);
    std::string lines;
    char buf[256];
    ssize_t n;
    while ((n = read(status[0], buf, sizeof buf)) > 0) lines.append(buf, size_t(n));
    while ((n = read(err[0], buf, sizeof buf)) > 0) errors->append(buf, size_t(n));
    close(status[0]);
    close(err[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFEXITED(st)) << "the encoder crashed";
    return lines;
  };
  const std::string name = "/earmark-test-encoder-" + std::to_string(getpid());
  std::unique_ptr<shareRegion> region(shareRegion::create(name));
  ASSERT_NE(nullptr, region);
  CaptureSide side(region->base());

  // A folder that cannot hold files (a path below a regular file).
  std::ofstream(caseDir() + "/plain") << "x";
  side.addParameters(5, kFormats[0], caseDir() + "/plain/out.mp3");
  ASSERT_TRUE(side.drained(1000));
  std::string errors;
  auto start = std::chrono::steady_clock::now();
  std::string lines = run(name, 5, &errors);
  // Two seconds is less than the wait for missing parameters, so this failure does not go through
  // that wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  // A failure line with the cause (kind 1: write, ENOTDIR), then closed.
  const std::string pid = lines.substr(7, lines.find(' ', 7) - 7);
  // "failed " is seven characters long, so the process ID runs from position 7 to the next space:
  // "failed 1234 1 ..." gives "1234".
  EXPECT_EQ(0u, lines.find("failed " + pid + " 1 " + std::to_string(ENOTDIR) + " ")) << lines;
  EXPECT_NE(std::string::npos, lines.find("plain/out.mp3")) << lines;
  EXPECT_NE(std::string::npos, lines.find("\nclosed " + pid + "\n")) << lines;
  EXPECT_EQ(std::string::npos, lines.find("opened"));
  EXPECT_NE(std::string::npos, errors.find("plain/out.mp3")) << errors;

  // A slot whose record lies outside the region is never read.
  unsigned char* slot = region->base() + 32 * 7;
  int32_t ready = 2;
  uint64_t path = 6;
  int64_t offset = 0x7fffff00;
  // The slot is 32 bytes: state at 0, path at 4, record offset at 24. The path is not aligned to 8
  // bytes, which is why memcpy is used.
  std::memcpy(slot + 4, &path, 8);
  std::memcpy(slot + 24, &offset, 8);
  // The state goes in last, once the fields it announces are filled.
  std::memcpy(slot, &ready, 4);
  // run() appends to the string, so text from the run before must go first.
  errors.clear();
  lines = run(name, 6, &errors);
  EXPECT_EQ(0u, lines.find("failed ")) << lines;
  EXPECT_NE(std::string::npos, lines.find("\nclosed ")) << lines;

  // No region of that name: closed at once too.
  errors.clear();
  lines = run("/earmark-test-no-such-region", 7, &errors);
  EXPECT_EQ(0u, lines.find("failed ")) << lines;
  EXPECT_NE(std::string::npos, lines.find("\nclosed ")) << lines;
  shareRegion::unlinkName(name);
}
