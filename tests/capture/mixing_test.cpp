// Stream containers: lining up, mixing, pass-through, flush.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "containerManager.h"
#include "fixtures.h"
#include "streamContainer.h"

using namespace fixtures;

namespace {

std::vector<float> constant(float v, size_t n) { return std::vector<float>(n, v); }

// Callers pass temporaries that die with the statement, so the container cannot rely on the
// pointer afterwards. A failed ASSERT_TRUE leaves only this helper; the calling test runs on.
void add(streamContainer& c, const std::unique_ptr<sendData>& record) {
  ASSERT_TRUE(c.addData(record.get()));
}

std::unique_ptr<sendData> next(streamContainer& c) { return c.outputSendData(); }

// Copies each vector into its own malloc block, 4 bytes per sample. The caller has to release the
// blocks with clearFetchData, as the clipping test does after each case.
std::vector<unsigned char*> blocksOf(const std::vector<std::vector<float>>& v) {
  std::vector<unsigned char*> blocks;
  for (const auto& b : v) {
    auto* p = static_cast<unsigned char*>(std::malloc(b.size() * 4));
    std::memcpy(p, b.data(), b.size() * 4);
    blocks.push_back(p);
  }
  return blocks;
}

}  // namespace

TEST(Mixing, ClippingFollowsTheOrderOfBlocks) {
  // The sum is clipped after each block, not once at the end. The last two cases use the same
  // values: in the last, -0.8 and 0.8 cancel first, so nothing is clipped and 0.8 remains.
  struct Case {
    std::vector<std::vector<float>> blocks;
    float expected;
  } cases[] = {
      {{{0.75f}, {0.5f}}, 1.0f},
      {{{-0.75f}, {-0.5f}}, -1.0f},
      {{{0.8f}, {0.8f}, {-0.8f}}, 0.2f},  // 1.6 clips to 1.0 before -0.8 is added
      {{{-0.8f}, {0.8f}, {0.8f}}, 0.8f},
  };
  for (const Case& c : cases) {
    std::vector<unsigned char*> blocks = blocksOf(c.blocks);
    // The length is in bytes, so 4 mixes a single sample. The result is a new block that the
    // caller frees.
    unsigned char* out = mixFloat32(blocks, 4);
    ASSERT_NE(out, nullptr);
    float v;
    std::memcpy(&v, out, 4);
    EXPECT_NEAR(v, c.expected, 1e-6f);
    std::free(out);
    clearFetchData(blocks);
  }
  std::vector<unsigned char*> none;
  EXPECT_EQ(mixFloat32(none, 4), nullptr);
}

TEST(Mixing, SingleStreamPassesThroughOnceItHoldsTenChunks) {
  streamContainer c(1);
  // Chunk i has 2 + i samples, so the size of an output tells which chunk it came from.
  for (int i = 0; i < 9; ++i)
    add(c, floats(1, 7, constant(0.1f, 2 + size_t(i)), 1000 + uint64_t(i)));
  EXPECT_EQ(next(c), nullptr);
  for (int i = 9; i < 14; ++i) {
    add(c, floats(1, 7, constant(0.1f, 2 + size_t(i)), 1000 + uint64_t(i)));
    auto out = next(c);  // one chunk out per chunk in, each of its own size
    ASSERT_NE(out, nullptr) << i;
    EXPECT_TRUE(out->isFlag());
    // At i = 9 the oldest chunk comes out with 2 samples, 8 bytes; at i = 13 it is chunk 4 with 6
    // samples, 24 bytes.
    EXPECT_EQ(out->getAudioBuffer()->dataCount(), 4u * (2 + unsigned(i - 9)));
    EXPECT_EQ(out->timeStamp(), 0u);
    EXPECT_EQ(out->procID(), 7u);  // the template's header
    // One chunk has left, so nine remain and the stream is below the threshold again.
    EXPECT_EQ(next(c), nullptr);
  }
}

TEST(Mixing, EqualStartsMixFromTheFirstOutput) {
  streamContainer c(1);
  for (int i = 0; i < 10; ++i) {
    add(c, floats(1, 1, constant(0.25f, 1024), 500 + uint64_t(i) * 10));
    add(c, floats(1, 2, constant(0.5f, 1024), 500 + uint64_t(i) * 10));
  }
  auto out = next(c);
  ASSERT_NE(out, nullptr);
  // The output is as long as one chunk, 1024 samples of 4 bytes: the streams are added together,
  // not placed one after the other.
  EXPECT_EQ(out->getAudioBuffer()->dataCount(), 4096u);
  // 0.25, 0.5 and their sum are exact in binary, so the comparison needs no tolerance.
  EXPECT_EQ(samplesOf(out.get())[0], 0.75f);
  EXPECT_TRUE(c.isMixing(1) && c.isMixing(2));
}

TEST(Mixing, LateStreamJoinsAtItsStartStamp) {
  streamContainer c(1);
  // Stream A from stamp 1000 in steps of 1000; stream B starts at 5000.
  for (int i = 0; i < 16; ++i) add(c, floats(1, 1, constant(0.25f, 4), 1000 + uint64_t(i) * 1000));
  // Stream B holds just three chunks, fewer than the ten a single stream needs, and still joins. A
  // has 16, so after four outputs its 12 remaining chunks keep the container going.
  for (int i = 0; i < 3; ++i) add(c, floats(1, 2, constant(0.5f, 4), 5000 + uint64_t(i) * 1000));
  for (int i = 0; i < 4; ++i) {  // A's chunks at 1000..4000 come out alone
    auto out = next(c);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(samplesOf(out.get())[0], 0.25f) << i;
    EXPECT_FALSE(c.isMixing(2));
  }
  auto joined = next(c);  // A's front stamp is now 5000
  ASSERT_NE(joined, nullptr);
  EXPECT_TRUE(c.isMixing(2));
  EXPECT_EQ(samplesOf(joined.get())[0], 0.75f);
}

TEST(Mixing, ParameterRecordComesFirst) {
  streamContainer c(1);
  for (int i = 0; i < 10; ++i) add(c, floats(1, 1, constant(0.1f, 4), uint64_t(i) + 1));
  // The parameter record is added last, behind ten audio chunks, and must still overtake them.
  add(c, param(1));
  auto first = next(c);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->msgID(), kMsgEncodeParam);
  auto second = next(c);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->msgID(), kMsgAudioData);
}

TEST(Mixing, RecordsWithoutBufferAreDroppedNotBlocking) {
  streamContainer c(1);
  AudioStreamBasicDescription asbd = floatStereo(48000);
  sendDataDeque q = queueOf(floats(1, 1, {0.1f}), bare(1, 1, asbd, 5), floats(1, 1, {0.2f}));
  // Adding the queue succeeds and empties it although the middle record is dropped. The two kept
  // samples make the 8 bytes below. Added singly, such a record is reported with false.
  EXPECT_TRUE(c.addDataDeque(q));
  EXPECT_TRUE(q.empty());
  EXPECT_EQ(c.heldBytes(), 8u);
  EXPECT_FALSE(c.addData(bare(1, 1, asbd, 5).get()));
}

TEST(Mixing, FlushEmptiesBelowTheThreshold) {
  streamContainer c(1);
  add(c, floats(1, 1, constant(0.25f, 6), 100));
  add(c, floats(1, 1, constant(0.25f, 6), 200));
  // With this chunk and the next the container holds 20 samples, 80 bytes, in three streams, all
  // far below ten chunks. Nothing comes out until flush is called.
  add(c, floats(1, 2, constant(0.5f, 6), 0));  // converted streams carry stamp 0
  add(c, floats(1, 3, constant(0.125f, 2), 900));
  EXPECT_EQ(next(c), nullptr);
  const uint64_t heldBefore = c.heldBytes();
  c.flush();
  uint64_t samples = 0;
  float sum = 0;
  while (auto out = next(c)) {
    for (float v : samplesOf(out.get())) sum += v;
    samples += samplesOf(out.get()).size();
  }
  EXPECT_EQ(c.heldBytes(), 0u);
  EXPECT_GE(samples * 4, 24u);  // every stream's bytes went into some output
  EXPECT_LE(samples * 4, heldBefore);
  // Mixing adds samples, so the total of 3 + 3 + 0.25 = 6.25 does not depend on which chunks
  // overlap. Even all three streams together reach only 0.875, so clipping cannot alter it.
  EXPECT_NEAR(sum, 12 * 0.25f + 6 * 0.5f + 2 * 0.125f, 1e-5f);
}

TEST(Mixing, DeadStreamsLeaveOnceDrained) {
  streamContainer c(1);
  for (int i = 0; i < 10; ++i) add(c, floats(1, 1, constant(0.1f, 2), 10 + uint64_t(i)));
  add(c, floats(1, 2, constant(0.1f, 2), 10));
  // A dead stream is not removed while it holds data. Its one chunk has the same stamp as stream
  // 1's first and goes into the next output.
  c.addDeadProcID(2);
  auto out = next(c);  // stream 2 still holds data: it stays and is mixed
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(c.streamCount(), 2u);
  // Called for its effect, not its result: stream 2 is empty by now, and this call removes it.
  next(c);
  EXPECT_EQ(c.streamCount(), 1u);
}

TEST(Mixing, ManagerRoutesByPathAndReturnsRecordsFirst) {
  containerManager m;
  sendDataDeque a, b;
  for (int i = 0; i < 10; ++i) {
    // Each path gets ten one-sample chunks, just enough to reach the threshold, so each gives one
    // record below.
    a.push_back(floats(1, 1, {0.1f}, uint64_t(i) + 1));
    b.push_back(floats(0x100000002ull, 1, {0.2f}, uint64_t(i) + 1));
  }
  ASSERT_TRUE(m.addDataDeque(a));
  ASSERT_TRUE(m.addDataDeque(b));
  EXPECT_EQ(m.heldBytes(2), 40u);  // low 32 bits of the path
  sendDataDeque out;
  ASSERT_TRUE(m.getOutputDeque(out));
  ASSERT_EQ(out.size(), 2u);
  // The address identifies the record after it has been moved back into the manager. The checks
  // rely on path 1's record being at the front of the queue.
  const sendData* back = out.front().get();
  m.returnData(std::move(out.front()));
  out.pop_front();
  std::unique_ptr<sendData> again(m.outputSendData(1));
  // The returned record must come out before anything the container still holds, and as the same
  // object.
  EXPECT_EQ(again.get(), back);
  out.clear();
  EXPECT_TRUE(m.rmStreamContainerData(1));
  EXPECT_EQ(m.heldBytes(1), 0u);
}
