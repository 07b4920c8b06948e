// Per-path queues and their budget.
#include <gtest/gtest.h>

#include <memory>

#include "fixtures.h"
#include "sendDataSet.h"

using namespace fixtures;

namespace {
// A record whose counted size is exactly `counted` bytes (144 + L for one buffer).
std::unique_ptr<sendData> sized(uint64_t path, uint32_t counted, uint64_t proc = 1) {
  // A counted size below 144 must not be passed: the subtraction is unsigned, so 143 would wrap to
  // almost 4 GiB of buffer. Exactly 144 gives a record with no audio bytes.
  std::vector<unsigned char> bytes(counted - 144);
  return audio(path, proc, floatStereo(48000), bytes.data(), static_cast<uint32_t>(bytes.size()));
}
}  // namespace

TEST(Queues, UnknownPathIsRefused) {
  sendDataSet set;
  std::unique_ptr<sendData> r(sized(5, 1000));
  EXPECT_FALSE(set.addSendData(r));
  EXPECT_FALSE(set.addFirstData(r));
  EXPECT_NE(r, nullptr) << "a refused record stays with the caller";
  EXPECT_EQ(set.currentDataCount(5), 0u);
  sendDataDeque out;
  EXPECT_FALSE(set.getSendData(5, out));
}

TEST(Queues, BudgetBoundary) {
  sendDataSet set;
  set.addItem(1);
  // 104,857,000 counted bytes in the queue.
  ASSERT_TRUE(set.addSendData(sized(1, 104857000 - 50000000)));
  // Together the two records reach 104,857,000. The 600 bytes added at the end bring that to
  // 104,857,600 (100 MiB) and still fit, while 1,000 would make 104,858,000 and are refused at
  // either end of the queue.
  ASSERT_TRUE(set.addSendData(sized(1, 50000000)));
  EXPECT_EQ(set.currentDataCount(1), 104857000u);
  std::unique_ptr<sendData> big(sized(1, 1000));
  EXPECT_FALSE(set.addSendData(big));
  EXPECT_FALSE(set.addFirstData(big));
  EXPECT_TRUE(set.addSendData(sized(1, 600)));
}

TEST(Queues, ContainerBytesCountAgainstTheBudget) {
  sendDataSet set;
  set.addItem(1);
  // The queue itself is empty here, so the refusal below can only come from the held bytes being
  // added to the new record's size.
  set.setHeldCount(1, 104857000);
  std::unique_ptr<sendData> big(sized(1, 1000));
  EXPECT_FALSE(set.addSendData(big));
  EXPECT_TRUE(set.addSendData(sized(1, 600)));
  // More held than the bound (counts are updated after the fact) refuses everything.
  set.setHeldCount(1, sendDataSet::kMaxBound + 10);
  std::unique_ptr<sendData> small(sized(1, 144));
  EXPECT_FALSE(set.addSendData(small));
  // Records the send thread takes out move from the queue count to the held count.
  set.setHeldCount(1, 0);
  sendDataDeque out;
  // The 600-byte record accepted above is still queued; taking it out moves its bytes from one
  // count to the other, and putting it back reverses that.
  ASSERT_TRUE(set.getSendData(1, out));
  EXPECT_EQ(set.currentDataCount(1), 0u);
  EXPECT_EQ(set.heldCount(1), 600u);
  ASSERT_TRUE(set.setSendData(1, out));
  EXPECT_EQ(set.currentDataCount(1), 600u);
  EXPECT_EQ(set.heldCount(1), 0u);
}

TEST(Queues, FlaggedFrontComesAlone) {
  sendDataSet set;
  set.addItem(1);
  for (int i = 0; i < 12; ++i) ASSERT_TRUE(set.addSendData(floats(1, 1, {float(i)})));
  ASSERT_TRUE(set.addFirstData(param(1)));
  sendDataDeque out;
  ASSERT_TRUE(set.getSendData(1, out));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out.front()->msgID(), kMsgEncodeParam);
  // The parameter record is still in `out`, and this call appends to it: 1 + 10 = 11. That is why
  // the samples are read from index i + 1. Two of the twelve audio records stay behind for the
  // third call.
  ASSERT_TRUE(set.getSendData(1, out));
  ASSERT_EQ(out.size(), 11u);  // then ten audio records, in order
  for (int i = 0; i < 10; ++i) EXPECT_EQ(samplesOf(out[static_cast<size_t>(i) + 1])[0], float(i));
  out.clear();
  ASSERT_TRUE(set.getSendData(1, out));
  EXPECT_EQ(out.size(), 2u);
  out.clear();
  EXPECT_EQ(set.currentDataCount(1), 0u);
}

TEST(Queues, PutBackKeepsOrder) {
  sendDataSet set;
  set.addItem(1);
  ASSERT_TRUE(set.addSendData(floats(1, 1, {4})));  // D
  sendDataDeque abc = queueOf(floats(1, 1, {1}), floats(1, 1, {2}), floats(1, 1, {3}));
  const uint64_t before = set.currentDataCount(1);
  // Returned records go in front of what was queued meanwhile, so 1, 2, 3 come out before 4. Each
  // record holds one float and counts 148 bytes, so the total grows from 148 to 592.
  ASSERT_TRUE(set.setSendData(1, abc));
  EXPECT_TRUE(abc.empty());
  EXPECT_EQ(set.currentDataCount(1), before * 4);
  sendDataDeque out;
  ASSERT_TRUE(set.getSendData(1, out));
  ASSERT_EQ(out.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(samplesOf(out[static_cast<size_t>(i)])[0], float(i + 1));
  out.clear();
  sendDataDeque orphan = queueOf(floats(9, 1, {1}));
  // Path 9 was never added, so the records stay in the caller's deque instead of being dropped.
  EXPECT_FALSE(set.setSendData(9, orphan));
  EXPECT_EQ(orphan.size(), 1u);
}

TEST(Queues, RemoveAndTargetFormat) {
  sendDataSet set;
  set.addItem(1);
  set.addSendData(floats(1, 1, {1, 2}));
  set.addSendData(floats(1, 1, {3}));
  // The queue held 152 + 148 = 300 bytes. Dropping the front record, the one with two floats,
  // leaves 148.
  EXPECT_TRUE(set.rmdqFirstData(1));
  EXPECT_EQ(set.currentDataCount(1), 148u);
  set.removeDequeData(1);
  EXPECT_EQ(set.currentDataCount(1), 0u);
  sendDataDeque out;
  // The path is still known after being emptied, but a path with nothing queued gives false too.
  EXPECT_FALSE(set.getSendData(1, out));

  EXPECT_EQ(set.pathID2ASBD(1).mSampleRate, 0.0);
  set.addItemAudioParam(1, floatStereo(48000));
  // The first format given for a path stays; a later one does not replace it.
  set.addItemAudioParam(1, floatStereo(44100));
  EXPECT_EQ(set.pathID2ASBD(1).mSampleRate, 48000.0);
  set.addItem(3);
  EXPECT_EQ(set.pathIDs(), (std::vector<uint64_t>{1, 3}));
}
