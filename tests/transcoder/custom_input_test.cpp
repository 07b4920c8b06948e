// "zqcat:" and "zqmem:" inputs through the whole engine.
#include "host_recorder.h"
#include "media_fixtures.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

namespace earmark::test {
namespace {

// Runs the whole engine on inputs that are not plain files: several files joined by zqcat, and
// bytes served by the host through zqmem. For zqmem the engine asks the host for a function table
// during the run, and MemorySource answers with open, read and close over a static buffer that a
// test fills beforehand. The fixture skips the tests when ffmpeg or ffprobe is absent and
// initialises the engine before each one.
class CustomInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveProgram("ffmpeg") || !haveProgram("ffprobe"))
      GTEST_SKIP() << "ffmpeg and ffprobe are needed";
    zq_encorder_init();
  }
};

// An asterisk separates the files, and the lengths add up: 1.0 + 1.5 s, plus the joint.
TEST_F(CustomInputTest, TwoMp3FilesJoinedThroughZqcat) {
  std::string a = makeTone("a.mp3", 1.0, 44100, 2, {"-c:a", "libmp3lame", "-b:a", "128k"});
  std::string b = makeTone("b.mp3", 1.5, 44100, 2, {"-c:a", "libmp3lame", "-b:a", "128k"});
  HostRecorder host({{"i", "zqcat:" + a + "*" + b}, {"acodec", "libmp3lame"}, {"ab", "128000"}});
  std::string out = caseDir() + "/joined.mp3";
  ASSERT_EQ(host.run(out), 0);
  // Both pieces; the second keeps its encoder delay and padding at the joint
  // (about 0.1 s), which byte-level joining cannot remove.
  EXPECT_GT(probeDuration(out), 2.5);
  EXPECT_LT(probeDuration(out), 2.7);
  std::vector<long> progress = host.values(ZQ_CB_PROGRESS);
  ASSERT_FALSE(progress.empty());
  EXPECT_GE(progress.back(), 90);
}

// No callback hands over the function table, so the input cannot be opened and the run ends like
// one with a missing file.
TEST_F(CustomInputTest, ZqmemWithoutAnAnsweringHostFails) {
  HostRecorder host(HostRecorder::Options{{"i", "zqmem:anything"}});
  EXPECT_EQ(host.run(caseDir() + "/out.wav"), -1);
  EXPECT_EQ(host.lines(ZQ_CB_LOG_LINE), std::vector<std::string>{"no source file!\r\n"});
}

// A host byte source over one in-memory file.
struct MemorySource {
  // The state is static because the engine calls plain functions that get no host pointer, so
  // tests must set it up themselves.
  static std::string bytes;
  static size_t position;
  static std::string openedName;
  static int closes;
  static intptr_t open(const char* name, int) {
    openedName = name;
    position = 0;
    return 7;
  }
  static int read(intptr_t handle, uint8_t* buffer, int size) {
    if (handle != 7) return -1;
    // Copies at most what is left: with 100 bytes left a request for 4096 returns 100 and the next
    // one 0, the end of the data.
    size_t n = std::min(bytes.size() - position, static_cast<size_t>(size));
    std::memcpy(buffer, bytes.data() + position, n);
    position += n;
    return static_cast<int>(n);
  }
  static void close(intptr_t) { ++closes; }
};
std::string MemorySource::bytes;
size_t MemorySource::position = 0;
std::string MemorySource::openedName;
int MemorySource::closes = 0;

TEST_F(CustomInputTest, ZqmemReadsTheHostsBytes) {
  std::string wav = makeTone("in.wav", 1.0, 22050, 1);
  std::ifstream f(wav, std::ios::binary);
  MemorySource::bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  MemorySource::closes = 0;
  static const zq_mem_functions functions = {MemorySource::open, MemorySource::read,
                                             MemorySource::close};
  HostRecorder host({{"i", "zqmem:take-1"}, {"acodec", "libmp3lame"}});
  // For this code the value is really the address of a pointer that the host fills in. The table
  // is static so it stays valid after the callback returns.
  host.onCallback = [](int code, long value) {
    if (code == ZQ_CB_ZQMEM_FUNCTIONS)
      *reinterpret_cast<const zq_mem_functions**>(value) = &functions;
    return 0;
  };
  std::string out = caseDir() + "/out.mp3";
  ASSERT_EQ(host.run(out), 0);
  EXPECT_EQ(MemorySource::openedName, "take-1");
  EXPECT_EQ(MemorySource::closes, 1);
  EXPECT_NEAR(probeDuration(out), 1.0, 0.1);
  EXPECT_EQ(probe(out, "stream=sample_rate", "a:0"), "22050");
}

TEST_F(CustomInputTest, ProgressIsZeroWithoutDurationOrSize) {
  // Raw samples from the host: no header, no duration and no byte size.
  MemorySource::bytes.assign(44100 * 2, '\0');
  static const zq_mem_functions functions = {MemorySource::open, MemorySource::read,
                                             MemorySource::close};
  HostRecorder host({{"f", "s16le"}, {"i", "zqmem:raw"}});
  host.onCallback = [](int code, long value) {
    if (code == ZQ_CB_ZQMEM_FUNCTIONS)
      *reinterpret_cast<const zq_mem_functions**>(value) = &functions;
    return 0;
  };
  std::string out = caseDir() + "/out.wav";
  ASSERT_EQ(host.run(out), 0);
  std::vector<long> progress = host.values(ZQ_CB_PROGRESS);
  ASSERT_FALSE(progress.empty());
  for (long p : progress) EXPECT_EQ(p, 0);
  EXPECT_NEAR(probeDuration(out), 1.0, 0.01);
}

}  // namespace
}  // namespace earmark::test
