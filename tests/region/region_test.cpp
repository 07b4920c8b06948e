// The slot table and control records over a real shared-memory object.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include <memory>
#include <string>
#include <vector>

#include "encodeRecord.h"
#include "shareLayout.h"
#include "shareMemory.h"
#include "shareRegion.h"

namespace {

// Checks how a writer and a reader share one memory region: the slot table and heap that carry
// records, and the control records that carry intervals and stop requests. Region gives a test its
// own shared object under a fresh name; the two sides are then separate views of the same base
// address in one process. The name joins the process id with a counter, so neither parallel runs
// nor repeated calls collide.
std::string uniqueName(const char* tag) {
  static int counter = 0;
  return "/earmark-test-" + std::string(tag) + "-" + std::to_string(getpid()) + "-" +
         std::to_string(counter++);
}

// The name must be declared before the region, because members are initialised in that order and
// create() uses it. The destructor unlinks it while the region is still mapped, which for POSIX
// shared memory removes just the name.
struct Region {
  std::string name = uniqueName("region");
  std::unique_ptr<shareRegion> region{shareRegion::create(name)};
  ~Region() { shareRegion::unlinkName(name); }
  unsigned char* base() const { return region->base(); }
};

// Fills the payload with the low byte of the path. The vector dies on return, so the record relies
// on audioData having copied the bytes.
std::unique_ptr<sendData> audio(uint64_t path, uint32_t bytes) {
  AudioStreamBasicDescription asbd{};
  asbd.mSampleRate = 48000;
  asbd.mFormatID = kAudioFormatLinearPCM;
  asbd.mChannelsPerFrame = 2;
  std::vector<unsigned char> data(bytes, static_cast<unsigned char>(path));
  AudioBufferList list{1, {{2, bytes, data.data()}}};
  return std::make_unique<sendData>(path, 0, 1, kMsgAudioData, 1, new audioData(&asbd, &list), 0);
}

// The returned function holds this object's address, so the clock must outlive its use by the
// shareMemory. Adding to now moves time without sleeping.
struct FakeClock {
  double now = 1000.0;
  shareMemory::clockFunction fn() {
    return [this] { return now; };
  }
};

}  // namespace

TEST(Region, CreateAttachAndRefusals) {
  Region r;
  ASSERT_NE(r.region, nullptr);
  EXPECT_EQ(r.region->size(), shareLayout::kRegionSize);
  EXPECT_EQ(shareRegion::create(r.name), nullptr);  // exists already
  std::unique_ptr<shareRegion> other(shareRegion::attach(r.name));
  ASSERT_NE(other, nullptr);
  r.base()[0x1234] = 0x5A;
  EXPECT_EQ(other->base()[0x1234], 0x5A);
  EXPECT_EQ(shareRegion::attach(r.name, shareLayout::kRegionSize + 1), nullptr);
  EXPECT_EQ(shareRegion::attach("/earmark-test-absent-region"), nullptr);
  for (const char* bad : {"", "/", "noslash", "/a/b"})
    EXPECT_EQ(shareRegion::create(bad), nullptr) << bad;
  std::string path = "/dev/shm" + r.name;
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Region, OneUnreadRecordPerPath) {
  Region r;
  shareMemory writer(r.base(), false);
  shareMemory reader(r.base(), true);
  ASSERT_TRUE(writer.addData(audio(1, 100).get()));
  EXPECT_FALSE(writer.addData(audio(1, 100).get()));
  ASSERT_TRUE(writer.addData(audio(2, 100).get()));
  EXPECT_EQ(writer.slotState(0), shareLayout::kSlotReady);
  EXPECT_EQ(writer.slotState(1), shareLayout::kSlotReady);
  EXPECT_EQ(writer.slotOffset(0), int64_t(shareLayout::kHeapOffset + 12));

  EXPECT_EQ(reader.takeData(3), nullptr);
  std::unique_ptr<sendData> got(reader.takeData(1));
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->pathID(), 1u);
  EXPECT_EQ(got->getAudioBuffer()->dataCount(), 100u);
  EXPECT_EQ(writer.slotState(0), shareLayout::kSlotRead);
  EXPECT_EQ(reader.takeData(1), nullptr);

  // The read slot is reclaimed by the next publication of any path and reused.
  ASSERT_TRUE(writer.addData(audio(3, 50).get()));
  EXPECT_EQ(writer.slotState(0), shareLayout::kSlotReady);
  EXPECT_EQ(writer.slotPath(0), 3u);
  EXPECT_EQ(writer.allocator().free_offset(), writer.allocator().nodeNext(0) + 0);
}

TEST(Region, PublishedRecordsWaitForTheirReaderUntilItIsGone) {
  Region r;
  FakeClock clock;
  shareMemory writer(r.base(), false);
  writer.setClock(clock.fn());
  ASSERT_TRUE(writer.addData(audio(1, 100).get()));
  // A stopped encoder comes back: its record is not taken from it, however long it waits.
  clock.now += 600;
  // Ten minutes on, path 1 is still refused because of its own unread record, and an explicit
  // sweep does not free it either.
  EXPECT_FALSE(writer.addData(audio(1, 100).get()));
  writer.arrangeElements();
  EXPECT_EQ(writer.slotState(0), shareLayout::kSlotReady);
  ASSERT_TRUE(writer.addData(audio(2, 100).get())) << "other paths go on";

  // Its encoder is gone: the record is reclaimed and the path takes no audio
  // until a new encoder's parameter record.
  writer.readerGone(1);
  EXPECT_EQ(writer.slotState(0), shareLayout::kSlotFree);
  EXPECT_EQ(writer.slotState(1), shareLayout::kSlotReady);
  EXPECT_TRUE(writer.isReaderGone(1));
  EXPECT_FALSE(writer.addData(audio(1, 100).get()));
  sendData parameters(1, 0, 0, kMsgEncodeParam, 1,
                      encodeParam::make("mp3", "libmp3lame", "/x.mp3", 44100, 2, 128000), 0);
  ASSERT_TRUE(writer.addData(&parameters));
  EXPECT_FALSE(writer.isReaderGone(1));

  // A slot this side left half-written (no room in the heap) goes stale.
  shareMemory reader(r.base(), true);
  std::unique_ptr<sendData>(reader.takeData(1));
  std::unique_ptr<sendData>(reader.takeData(2));
  // The two reads let this call reclaim slots 0 and 1, so path 3 claims slot 0 and only then fails
  // for want of 600000 bytes in the heap. The claim stays behind in the writing state until a
  // sweep clears it.
  EXPECT_FALSE(writer.addData(audio(3, 600000).get()));
  EXPECT_EQ(writer.slotState(0), shareLayout::kSlotWriting);
  writer.arrangeElements();
  for (int i = 0; i < shareLayout::kSlotCount; ++i)
    EXPECT_EQ(writer.slotState(i), shareLayout::kSlotFree) << i;
  EXPECT_EQ(writer.allocator().nodeNext(0), writer.allocator().end_offset());
}

// Neither record is too big alone, but 400000 + 200000 bytes do not fit together. Once path 1 is
// read, the retry frees its slot and the half-written one before it stores path 2, which leaves
// one slot in use.
TEST(Region, FullHeapRefusesThenRecovers) {
  Region r;
  shareMemory writer(r.base(), false);
  shareMemory reader(r.base(), true);
  ASSERT_TRUE(writer.addData(audio(1, 400000).get()));
  EXPECT_FALSE(writer.addData(audio(2, 200000).get()));
  EXPECT_EQ(writer.slotState(1), shareLayout::kSlotWriting);  // left for the next call
  std::unique_ptr<sendData>(reader.takeData(1));
  ASSERT_TRUE(writer.addData(audio(2, 200000).get()));
  int used = 0;
  for (int i = 0; i < shareLayout::kSlotCount; ++i)
    used += writer.slotState(i) != shareLayout::kSlotFree;
  EXPECT_EQ(used, 1);
}

TEST(Region, EightPathsFillTheTable) {
  Region r;
  shareMemory writer(r.base(), false);
  for (uint64_t p = 1; p <= 8; ++p) ASSERT_TRUE(writer.addData(audio(p, 10).get()));
  EXPECT_FALSE(writer.addData(audio(9, 10).get()));
  std::atomic<bool> cancel{true};
  shareMemory reader(r.base(), true);
  std::unique_ptr<sendData>(reader.takeData(4));
  writer.setCancelFlag(&cancel);
  // Path 4's slot can be reclaimed by now, yet a set cancel flag still makes the call fail;
  // clearing it lets the same record through.
  EXPECT_FALSE(writer.addData(audio(9, 10).get()));
  cancel = false;
  EXPECT_TRUE(writer.addData(audio(9, 10).get()));
}

TEST(Region, ReaderRefusesOffsetsOutsideTheHeap) {
  Region r;
  shareMemory writer(r.base(), false);
  shareMemory reader(r.base(), true);
  ASSERT_TRUE(writer.addData(audio(1, 100).get()));
  unsigned char* slot = r.base();
  const int64_t good = writer.slotOffset(0);
  // A start 30 bytes before the heap end is refused too: a record's byte count alone sits at byte
  // 108, so no record fits there. A refused take leaves the slot ready, so the record can be read
  // once its offset is put back.
  for (int64_t bad : {int64_t(0), int64_t(0x100), int64_t(shareLayout::kHeapEnd - 30),
                      int64_t(shareLayout::kRecordOffset), int64_t(0x7FFFFFFF)}) {
    std::memcpy(slot + shareLayout::kSlotOffset, &bad, 8);
    EXPECT_EQ(std::unique_ptr<sendData>(reader.takeData(1)), nullptr) << bad;
    EXPECT_EQ(writer.slotState(0), shareLayout::kSlotReady);
  }
  std::memcpy(slot + shareLayout::kSlotOffset, &good, 8);
  // A counted size running past the heap end.
  uint32_t huge = 0x7F000;
  // The byte count is at byte 108 of the record; 0x7F000 claims 520192 bytes, more than remain
  // from here to the heap end. Putting 100 back makes the same record readable.
  std::memcpy(r.base() + good + 108, &huge, 4);
  EXPECT_EQ(reader.takeData(1), nullptr);
  huge = 100;
  std::memcpy(r.base() + good + 108, &huge, 4);
  EXPECT_NE(std::unique_ptr<sendData>(reader.takeData(1)), nullptr);
}

TEST(Region, ControlRecords) {
  Region r;
  encodeRecord capture(r.base(), false);
  encodeRecord encoder(r.base(), true);
  EXPECT_FALSE(encoder.getStopEncode(5));
  EXPECT_FALSE(encoder.setIntervalEx(5, 1.0));
  for (uint64_t p = 1; p <= 8; ++p) ASSERT_TRUE(capture.retainRecordEx(p));
  EXPECT_FALSE(capture.retainRecordEx(9));
  EXPECT_EQ(capture.recordState(0), shareLayout::kRecHeld);

  EXPECT_TRUE(encoder.setIntervalEx(3, 0.4));
  // The interval is a one-value mailbox: 0.8 is refused while 0.4 is unread, and reading 0.4
  // resets it to 0.0, which also stands for nothing pending.
  EXPECT_FALSE(encoder.setIntervalEx(3, 0.8));
  EXPECT_EQ(capture.getIntervalEx(3), 0.4);
  EXPECT_EQ(capture.getIntervalEx(3), 0.0);
  EXPECT_TRUE(encoder.setIntervalEx(3, 0.8));
  EXPECT_EQ(capture.getIntervalEx(3), 0.8);

  capture.setStopEncode(3, true);
  EXPECT_TRUE(encoder.getStopEncode(3));
  EXPECT_FALSE(encoder.getStopEncode(4));
  EXPECT_TRUE(capture.releaseRecordEx(3));
  EXPECT_FALSE(capture.releaseRecordEx(3));
  EXPECT_FALSE(encoder.getStopEncode(3));
  EXPECT_TRUE(capture.retainRecordEx(9));
  // Path 3 was the third retained, so its release opens index 2 for path 9, and the stop request
  // set for path 3 must not carry over.
  EXPECT_EQ(capture.recordKey(2), 9u);
  EXPECT_FALSE(capture.getStopEncode(9));
}

// With no base address these calls have to fail quietly, with false, null or 0.0 instead of a
// memory access.
TEST(Region, NullBaseFailsEverything) {
  shareMemory writer(nullptr, false);
  encodeRecord records(nullptr, false);
  EXPECT_FALSE(writer.addData(audio(1, 10).get()));
  EXPECT_EQ(writer.takeData(1), nullptr);
  EXPECT_FALSE(records.retainRecordEx(1));
  EXPECT_EQ(records.getIntervalEx(1), 0.0);
}
