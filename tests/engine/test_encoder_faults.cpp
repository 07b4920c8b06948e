// Faults of an encoder process: killed, out of disk space. What it wrote up to
// the fault stays readable, and the host hears of it as a failure.
#include "JxAudioEngine.h"
#include "encoder_fixture.h"
#include "engine_test_support.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace earmark::test;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t kRate = 44100;
constexpr double kToneHz = 997.3;  // not a whole number of cycles per chunk or second
constexpr int kChunkMillis = 20;

// A continuous stereo float sine, handed out in 20 ms chunks.
class ToneFeed {
 public:
  // Hands `seconds` of the tone to the paths, `speed` times faster than real time.
  void feed(CaptureSide& side, const std::vector<uint64_t>& paths, double seconds,
            double speed = 1.0, const std::function<bool()>& stop = {}) {
    const size_t frames = kRate * kChunkMillis / 1000;
    std::vector<float> chunk(frames * 2);
    AudioStreamBasicDescription format{double(kRate), kAudioFormatLinearPCM, 9, 8, 1, 8, 2, 32, 0};
    const auto start = Clock::now();
    const int chunks = int(std::lround(seconds * 1000 / kChunkMillis));
    for (int c = 0; c < chunks && !(stop && stop()); ++c) {
      for (size_t i = 0; i < frames; ++i, ++sample_) {
        float v = float(0.5 * std::sin(2 * M_PI * kToneHz * double(sample_) / kRate));
        chunk[2 * i] = chunk[2 * i + 1] = v;
      }
      AudioBufferList list{1, {{2, uint32_t(chunk.size() * sizeof(float)), chunk.data()}}};
      side.addChunk(paths, &format, &list, 1);
      std::this_thread::sleep_until(
          start + std::chrono::microseconds(int64_t((c + 1) * kChunkMillis * 1000 / speed)));
    }
  }
  double fedSeconds() const { return double(sample_) / kRate; }

 private:
  uint64_t sample_ = 0;
};

struct Box {
  std::string type;
  uint64_t size;
};

// The top-level boxes of an MP4 file.
std::vector<Box> topLevelBoxes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<Box> boxes;
  for (;;) {
    unsigned char h[16];
    if (!in.read(reinterpret_cast<char*>(h), 8)) break;
    uint64_t size = uint64_t(h[0]) << 24 | uint64_t(h[1]) << 16 | uint64_t(h[2]) << 8 | h[3];
    uint64_t header = 8;
    if (size == 1) {
      if (!in.read(reinterpret_cast<char*>(h + 8), 8)) break;
      size = 0;
      for (int i = 8; i < 16; ++i) size = size << 8 | h[i];
      header = 16;
    }
    boxes.push_back({std::string(reinterpret_cast<char*>(h + 4), 4), size});
    if (size < header) break;
    in.seekg(std::streamoff(size - header), std::ios::cur);
  }
  return boxes;
}

std::vector<std::string> boxTypes(const std::string& path) {
  std::vector<std::string> types;
  for (const Box& b : topLevelBoxes(path)) types.push_back(b.type);
  return types;
}

size_t indexOf(const std::vector<std::string>& v, const std::string& s) {
  return size_t(std::find(v.begin(), v.end(), s) - v.begin());
}

// The largest jump between neighbouring samples, relative to the tone's
// largest possible step: a lost or repeated stretch of a sine shows as a jump.
double worstStep(const std::vector<float>& audio, size_t from, size_t to) {
  const double step = 0.5 * 2 * M_PI * kToneHz / kRate;
  double worst = 0;
  for (size_t i = from + 1; i < to && i < audio.size(); ++i)
    worst = std::max(worst, std::fabs(double(audio[i]) - audio[i - 1]) / step);
  return worst;
}

// A WAV or AIFF file whose data chunk's size is what the file holds after it.
bool headerMatchesData(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const bool aiff = bytes.compare(0, 4, "FORM") == 0;
  const size_t at = bytes.find(aiff ? "SSND" : "data");
  if (at == std::string::npos || at + 8 > bytes.size()) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at + 4);
  const uint64_t size = aiff ? (uint64_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3])
                             : (uint64_t(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0]);
  return size == bytes.size() - at - 8;
}

using FaultTest = EncoderFixture;

struct KillCase {
  const char* name;
  FormatCase format;
};

const KillCase kKillCases[] = {
    {"mp3", {"mp3", "mp3", "libmp3lame", 44100, 2, 128000}},
    {"m4a", {"m4a", "m4a", "aac", 44100, 2, 128000}},
    {"wav", {"wav", "wav", "pcm_s16le", 44100, 2, 1411200}},
    {"aiff", {"aiff", "aiff", "pcm_s16be", 44100, 2, 1411200}},
};

}  // namespace

TEST_F(FaultTest, KilledEncodersLeaveFilesThatPlayAndAStoppedM4aIsStandard) {
  // Four encoders killed after 6 s of audio in real time, one M4A stopped as usual.
  std::vector<uint64_t> paths;
  std::vector<std::string> files;
  for (size_t i = 0; i < std::size(kKillCases); ++i) {
    paths.push_back(300 + i);
    files.push_back(caseDir() + "/killed." + kKillCases[i].format.extension);
    side_->addParameters(paths.back(), kKillCases[i].format, files.back());
  }
  const uint32_t stopped = 310;
  const std::string stoppedFile = caseDir() + "/stopped.m4a";
  side_->addParameters(stopped, kKillCases[1].format, stoppedFile);
  paths.push_back(stopped);
  for (uint64_t p : paths) ASSERT_EQ(0, JxAudioEncodItemApp_LoadEncoderAppEx(uint32_t(p), p));
  for (uint64_t p : paths) ASSERT_TRUE(waitMessage(uint32_t(p), JX_ENCODER_MSG_OPENED, 5000)) << p;

  ToneFeed tone;
  tone.feed(*side_, paths, 6.0);
  ASSERT_TRUE(side_->drained(2000));
  sleepMillis(100);  // the last records are taken
  const bool fragmentedWhileRecording =
      indexOf(boxTypes(files[1]), "moof") < boxTypes(files[1]).size();
  for (size_t i = 0; i < std::size(kKillCases); ++i)
    ASSERT_EQ(0, kill(encoderPid(uint32_t(paths[i])), SIGKILL));
  side_->stop(stopped);

  for (size_t i = 0; i < std::size(kKillCases); ++i) {
    SCOPED_TRACE(kKillCases[i].name);
    const uint32_t path = uint32_t(paths[i]);
    ASSERT_TRUE(waitClosed(path, 5000));
    std::vector<StatusEvent> events = encoderEvents(path);
    ASSERT_EQ(3u, events.size());
    EXPECT_EQ(JX_ENCODER_MSG_FAILED, events[1].message);
    EXPECT_EQ(JX_ENCODER_FAILURE(JX_ENCODER_FAILURE_SIGNAL, SIGKILL), events[1].value);
    EXPECT_EQ(JX_ENCODER_MSG_CLOSED, events[2].message);
    std::vector<float> audio = decodeFile(files[i], kRate);
    EXPECT_GE(soundSeconds(audio, kRate), 5.0);
    if (kKillCases[i].format.codec[0] == 'p') {
      EXPECT_TRUE(headerMatchesData(files[i]));
    }
    EXPECT_NEAR(kToneHz, toneFrequency(audio, kRate), 3.0);
  }
  EXPECT_TRUE(fragmentedWhileRecording);

  ASSERT_TRUE(waitClosed(stopped, 8000));
  EXPECT_EQ((std::vector<uint32_t>{JX_ENCODER_MSG_OPENED, JX_ENCODER_MSG_CLOSED}),
            encoderMessages(stopped));
  std::vector<std::string> boxes = boxTypes(stoppedFile);
  EXPECT_EQ(boxes.size(), indexOf(boxes, "moof")) << "still fragmented";
  EXPECT_LT(indexOf(boxes, "moov"), indexOf(boxes, "mdat")) << "the index is not before the data";
  EXPECT_EQ("mov,mp4,m4a,3gp,3g2,mj2", probeFile(stoppedFile)["format_name"]);
  std::vector<float> audio = decodeFile(stoppedFile, kRate);
  EXPECT_NEAR(6.0, soundSeconds(audio, kRate), 0.05);
  for (const auto& e : fs::directory_iterator(caseDir()))
    EXPECT_NE('.', e.path().filename().string()[0]) << "left behind: " << e.path();
}

TEST_F(FaultTest, FullDiskFailsThatRecordingAtOnceAndTheOthersGoOn) {
  // A 2 MiB file system; where mounting is not allowed, a file-size limit on the encoder.
  const std::string small = caseDir() + "/small";
  fs::create_directories(small);
  const bool mounted = mount("tmpfs", small.c_str(), "tmpfs", 0, "size=2m") == 0;
  const uint64_t capacity = 2u << 20;
  const uint32_t full = 320, other = 321;
  const std::string fullFile = small + "/full.wav", otherFile = caseDir() + "/other.mp3";
  side_->addParameters(full, kKillCases[2].format, fullFile);
  side_->addParameters(other, kKillCases[0].format, otherFile);
  std::atomic<int64_t> failedAt{0};
  Collector::instance().encoderTap = [&, tap = Collector::instance().encoderTap](uint32_t path,
                                                                                 uint32_t message) {
    if (path == full && message == JX_ENCODER_MSG_FAILED)
      failedAt = Clock::now().time_since_epoch().count();
    tap(path, message);
  };
  ASSERT_EQ(0, JxAudioEncodItemApp_LoadEncoderAppEx(full, full));
  ASSERT_EQ(0, JxAudioEncodItemApp_LoadEncoderAppEx(other, other));
  ASSERT_TRUE(waitMessage(full, JX_ENCODER_MSG_OPENED, 5000));
  ASSERT_TRUE(waitMessage(other, JX_ENCODER_MSG_OPENED, 5000));
  if (!mounted) {
    rlimit limit{capacity, capacity};
    ASSERT_EQ(0, prlimit(encoderPid(full), RLIMIT_FSIZE, &limit, nullptr));
  }

  // 16-bit stereo at 44.1 kHz: 2 MiB hold 11.9 s. Fed four times faster than
  // real time, the disk fills after about 3 s.
  ToneFeed tone;
  const double bytesPerSecond = kRate * 4.0;
  const double fillsAt = double(capacity) / bytesPerSecond;
  const auto start = Clock::now();
  tone.feed(*side_, {full, other}, 20.0, 4.0, [&] { return failedAt != 0; });
  ASSERT_NE(0, failedAt.load()) << "no failure reported";
  side_->dropPath(full);
  const double failedAfter =
      std::chrono::duration<double>(Clock::time_point(Clock::duration(failedAt.load())) - start)
          .count();
  // The fed audio passed the disk's size at fillsAt / 4 s; the encoder lags behind it a little.
  EXPECT_LT(failedAfter - fillsAt / 4.0, 2.0);

  // The other recording goes on and ends as usual.
  tone.feed(*side_, {other}, 1.0);
  ASSERT_TRUE(side_->drained(3000));
  side_->stop(other);
  ASSERT_TRUE(waitClosed(other, 5000));
  ASSERT_TRUE(waitClosed(full, 2000));

  std::vector<StatusEvent> events = encoderEvents(full);
  ASSERT_EQ(3u, events.size());
  EXPECT_EQ(JX_ENCODER_MSG_FAILED, events[1].message);
  EXPECT_EQ(JX_ENCODER_FAILURE(JX_ENCODER_FAILURE_WRITE, mounted ? ENOSPC : EFBIG),
            events[1].value);
  // What reached the disk decodes, without a gap, up to the fault.
  std::ifstream in(fullFile, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t dataStart = bytes.find("data") + 8;
  ASSERT_LT(dataStart, 1024u);
  std::vector<float> audio = decodeFile(fullFile, kRate);
  const double inFile = double(bytes.size() - dataStart) / bytesPerSecond;
  EXPECT_GT(inFile, fillsAt - 1.0);
  EXPECT_NEAR(inFile, double(audio.size()) / kRate, 0.01);
  EXPECT_LT(worstStep(audio, 0, audio.size()), 1.5);

  EXPECT_EQ((std::vector<uint32_t>{JX_ENCODER_MSG_OPENED, JX_ENCODER_MSG_CLOSED}),
            encoderMessages(other));
  std::vector<float> otherAudio = decodeFile(otherFile, kRate);
  EXPECT_NEAR(tone.fedSeconds(), soundSeconds(otherAudio, kRate), 0.1);
  if (mounted) umount2(small.c_str(), MNT_DETACH);
}

// An encoder stopped for 10 s loses nothing: its records wait for it in the
// region and the queue, and once continued it writes every sample.
TEST_F(FaultTest, StoppedEncoderGetsEverySampleWhenItContinues) {
  const uint32_t path = 330;
  const std::string file = caseDir() + "/stopped-for-a-while.wav";
  side_->addParameters(path, kKillCases[2].format, file);
  ASSERT_EQ(0, JxAudioEncodItemApp_LoadEncoderAppEx(path, path));
  ASSERT_TRUE(waitMessage(path, JX_ENCODER_MSG_OPENED, 5000));
  const pid_t encoder = encoderPid(path);
  ToneFeed tone;
  tone.feed(*side_, {path}, 1.0);
  ASSERT_EQ(0, kill(encoder, SIGSTOP));
  tone.feed(*side_, {path}, 10.0);
  ASSERT_EQ(0, kill(encoder, SIGCONT));
  tone.feed(*side_, {path}, 1.0);
  ASSERT_TRUE(side_->drained(10000));
  side_->stop(path);
  ASSERT_TRUE(waitClosed(path, 8000));
  EXPECT_EQ((std::vector<uint32_t>{JX_ENCODER_MSG_OPENED, JX_ENCODER_MSG_CLOSED}),
            encoderMessages(path));

  std::vector<float> audio = decodeFile(file, kRate);
  ASSERT_EQ(size_t(tone.fedSeconds() * kRate), audio.size()) << "every sample, none twice";
  // ffmpeg's mono downmix of two equal channels is louder by 3 dB: compare the shape.
  float peak = 0;
  for (float v : audio) peak = std::max(peak, std::fabs(v));
  double worst = 0;
  for (size_t i = 0; i < audio.size(); ++i)
    worst = std::max(worst,
                     std::fabs(audio[i] / peak - std::sin(2 * M_PI * kToneHz * double(i) / kRate)));
  EXPECT_LT(worst, 1e-3) << "the decoded tone is the one fed, sample for sample";
}
