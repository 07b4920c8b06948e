// The "zqcat" byte stream: reads and seeks across file boundaries.
#include "filecat.h"
#include "custom_input.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

namespace earmark::transcoder {
namespace {

// Bytes of file k are (k * 100 + i) % 251, so every position is recognisable.
std::string makeFile(const std::string& name, int size, int k) {
  std::string path = test::caseDir() + "/" + name;
  std::ofstream f(path, std::ios::binary);
  // The modulus keeps each value within one byte, and each file starts at its own value: 0, 100 or
  // 200 for k of 0, 1 or 2. Byte 199 of file 1 is 299 % 251 = 48.
  for (int i = 0; i < size; ++i) f.put(static_cast<char>((k * 100 + i) % 251));
  return path;
}

// The two files form one stream of 1500 bytes: offsets 0 to 999 come from a.bin and 1000 to 1499
// from b.bin.
class FileConcatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    first_ = makeFile("a.bin", 1000, 0);
    second_ = makeFile("b.bin", 500, 1);
    ASSERT_EQ(cat_.open(("zqcat:" + first_ + "*" + second_).c_str(), AVIO_FLAG_READ), 0);
  }
  std::string first_, second_;
  FileConcat cat_;
};

TEST_F(FileConcatTest, ReadCrossesIntoTheNextFile) {
  std::vector<uint8_t> buf(1200);
  ASSERT_EQ(cat_.read(buf.data(), 1200), 1200);
  EXPECT_EQ(buf[999], 999 % 251);
  EXPECT_EQ(buf[1000], 100);  // byte 0 of the second file
  EXPECT_EQ(buf[1199], (100 + 199) % 251);
  // After 1200 of 1500 bytes, 300 are left, so this read is short. The end is reported as -1 by
  // the read after it.
  EXPECT_EQ(cat_.read(buf.data(), 1200), 300);
  EXPECT_EQ(cat_.read(buf.data(), 1200), -1);
  EXPECT_TRUE(cat_.atEnd());
}

TEST_F(FileConcatTest, SeekFromTheStart) {
  uint8_t b = 0;
  EXPECT_EQ(cat_.seek(1000, SEEK_SET), 1000);
  ASSERT_EQ(cat_.read(&b, 1), 1);
  EXPECT_EQ(b, 100);
  EXPECT_EQ(cat_.seek(10, SEEK_SET), 10);
  ASSERT_EQ(cat_.read(&b, 1), 1);
  EXPECT_EQ(b, 10);
  // A target at or past the end is clamped to 1500. The first read there gives 0 and the next one
  // -1, so a caller meets both values.
  for (int64_t beyond : {1500, 4000}) {
    EXPECT_EQ(cat_.seek(beyond, SEEK_SET), 1500);
    EXPECT_EQ(cat_.read(&b, 1), 0);
    EXPECT_EQ(cat_.read(&b, 1), -1);
  }
}

TEST_F(FileConcatTest, SeekFromHereAndFromTheEnd) {
  uint8_t buf[10];
  ASSERT_EQ(cat_.read(buf, 10), 10);
  // The offset counts from the 10 bytes already read: 10 + 995 = 1005, which is byte 5 of the
  // second file.
  EXPECT_EQ(cat_.seek(995, SEEK_CUR), 1005);
  ASSERT_EQ(cat_.read(buf, 1), 1);
  EXPECT_EQ(buf[0], 105);
  // Seeks from the end stop at the last byte, not after it: -1 and 0 both give 1499, which leaves
  // one byte to read. An offset of -2 is refused.
  EXPECT_EQ(cat_.seek(-1, SEEK_END), 1499);
  EXPECT_EQ(cat_.seek(0, SEEK_END), 1499);
  ASSERT_EQ(cat_.read(buf, 10), 1);
  EXPECT_EQ(buf[0], (100 + 499) % 251);
  EXPECT_EQ(cat_.seek(-2, SEEK_END), -1);
  EXPECT_EQ(cat_.seek(0, AVSEEK_SIZE), -1);
}

TEST_F(FileConcatTest, FfmpegFindsTheSizeThroughTheEndSeek) {
  // What avio_size does when the size query is refused.
  ASSERT_EQ(cat_.seek(0, AVSEEK_SIZE), -1);
  // The end seek lands on 1499, the last byte, so adding one gives the length.
  EXPECT_EQ(cat_.seek(-1, SEEK_END) + 1, 1500);
}

TEST_F(FileConcatTest, ThroughFfmpegsByteReader) {
  // Starting at 1 makes the later check for 0 prove that open() wrote the result.
  int err = 1;
  auto input = CustomInput::open(("zqcat:" + first_ + "*" + second_).c_str(), nullptr, &err);
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(err, 0);
  AVIOContext* io = input->io();
  EXPECT_EQ(avio_size(io), 1500);
  std::vector<uint8_t> buf(2000);
  // avio_read keeps filling the buffer until it is full or the data ends, so one call crosses the
  // file boundary and returns all 1500 bytes.
  EXPECT_EQ(avio_read(io, buf.data(), 2000), 1500);
  EXPECT_EQ(buf[1000], 100);
  EXPECT_TRUE(avio_feof(io));
  EXPECT_EQ(avio_seek(io, 1200, SEEK_SET), 1200);
  EXPECT_EQ(avio_r8(io), (100 + 200) % 251);
}

TEST(FileConcat, OnePathReadsThatFile) {
  std::string only = makeFile("only.bin", 300, 2);
  FileConcat cat;
  ASSERT_EQ(cat.open(("zqcat:" + only).c_str(), AVIO_FLAG_READ), 0);
  std::vector<uint8_t> buf(400);
  EXPECT_EQ(cat.read(buf.data(), 400), 300);
  EXPECT_EQ(buf[0], 200);
  EXPECT_EQ(cat.close(), 0);
}

TEST(FileConcat, MissingPathFailsWithEnoent) {
  std::string first = makeFile("a.bin", 10, 0);
  FileConcat cat;
  // One absent path fails the whole open, even though the first file exists, and the object then
  // answers reads with -1.
  EXPECT_EQ(
      cat.open(("zqcat:" + first + "*" + test::caseDir() + "/absent.bin").c_str(), AVIO_FLAG_READ),
      AVERROR(ENOENT));
  EXPECT_EQ(AVERROR(ENOENT), -2);
  uint8_t b;
  EXPECT_EQ(cat.read(&b, 1), -1);
}

}  // namespace
}  // namespace earmark::transcoder
