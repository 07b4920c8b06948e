// The callback entry and the audio-chunk thread with a real buffer manager
// (no region: its queues only). The main thread is a queue of hand-offs that
// the test runs, as the window's event loop would.
#include "AudioTypes.h"
#include "appRecorder.h"
#include "bufferManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <thread>
#include <vector>

namespace {

// Records what the recorder reports, with encoder messages raised by 100 so that one list shows
// both kinds in their order: encoder message 1 appears as 101. Audio goes from audioCallback
// through a queue to the recorder's thread, which fills the buffers and posts launch requests;
// status messages are posted too. The test then delivers the posted calls on its own thread with
// runPosted, so these fields need no lock.
struct Host : appRecorderHost {
  std::vector<int> messages;
  int launches = 0;
  int intervals = 0;
  void handleRecorderStatus(const callBackData& e) override { messages.push_back(e.mMsgID); }
  void handleEncodeStatus(const callBackData& e) override { messages.push_back(100 + e.mMsgID); }
  void lauchEncode(const std::shared_ptr<appItem>&) override { ++launches; }
  void handleEncodeInterval() override { ++intervals; }
};

class CallbackEntry : public ::testing::Test {
 protected:
  // The hand-off function may be called from the recorder's thread while the test reads posted, so
  // both sides take the lock.
  CallbackEntry()
      : buffers(nullptr), recorder(&buffers, &host, [this](std::function<void()> call) {
          std::lock_guard<std::mutex> guard(lock);
          posted.push_back(std::move(call));
        }) {}

  // The item is bound and its path added before the threads start, so the first chunk already
  // finds both.
  void SetUp() override {
    item = std::make_shared<appItem>("/a", "mp3", "");
    recorder.items().bind(kPath, item);
    buffers.addItem(kPath);
    recorder.startThreads();
  }
  // Runs what was handed to the main thread; how many calls ran.
  size_t runPosted() {
    // The calls are swapped out under the lock but run without it, because a call that posts again
    // would otherwise deadlock on the mutex. Anything posted meanwhile waits for the next
    // runPosted and is not counted.
    std::deque<std::function<void()>> calls;
    {
      std::lock_guard<std::mutex> guard(lock);
      calls.swap(posted);
    }
    for (auto& call : calls) call();
    return calls.size();
  }
  // Sends one chunk of silence and returns the callback's answer, 0 for taken and -1 for refused.
  // The 960 samples are two interleaved channels, so a chunk is 480 frames, or 10 ms at 48000 Hz.
  int chunk() {
    static float samples[960] = {};
    AudioStreamBasicDescription f{48000, kAudioFormatLinearPCM, 9, 8, 1, 8, 2, 32, 0};
    AudioBufferList list{1, {{2, sizeof samples, samples}}};
    return recorder.audioCallback(kPath, 1, 1, 1, 0, &f, &list);
  }

  static constexpr uint32_t kPath = 42;
  Host host;
  bufferManager buffers;
  // Declared after host and buffers because it keeps pointers to them: members are built in this
  // order and destroyed in reverse.
  appRecorder recorder;
  std::shared_ptr<appItem> item;
  std::mutex lock;
  std::deque<std::function<void()>> posted;
};

TEST_F(CallbackEntry, ChunksAreRefusedUnlessRecordingAndNotPaused) {
  EXPECT_EQ(chunk(), -1) << "not recording";
  item->setStatusBits(kItemLoaded | kItemRecording | kItemPaused);
  EXPECT_EQ(chunk(), -1) << "paused";
  // Path 7 was never bound. The format and buffer list are null, so the refusal must come before
  // either is read.
  EXPECT_EQ(recorder.audioCallback(7, 1, 1, 1, 0, nullptr, nullptr), -1) << "unknown path";
  // Waits until the recorder's thread has handled what was queued; otherwise a count of zero might
  // only mean that it had not got there yet.
  ASSERT_TRUE(recorder.drainCallbacks());
  EXPECT_EQ(buffers.currentDataCount(kPath), 0u) << "nothing is queued";
  item->setStatusBits(kItemLoaded | kItemRecording);
  EXPECT_EQ(chunk(), 0);
  // The item is still recording and the chunk before was taken, so only the stopping flag can
  // cause the refusal.
  recorder.setStopping();
  EXPECT_EQ(chunk(), -1) << "quitting";
}

TEST_F(CallbackEntry, TheFirstChunkClaimsOneLaunchAndEveryChunkReachesThePath) {
  item->setStatusBits(kItemLoaded | kItemRecording);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(chunk(), 0);
  ASSERT_TRUE(recorder.drainCallbacks());
  // The first chunk moves the encoder status to claimed, and the four after it find it claimed and
  // post nothing.
  EXPECT_EQ(runPosted(), 1u);
  EXPECT_EQ(host.launches, 1) << "one launch request for the recording";
  EXPECT_EQ(item->encoderStatus(), kEncoderClaimed);
  EXPECT_EQ(buffers.pathID2ASBD(kPath).mSampleRate, 48000)
      << "the first chunk's format is the target";
  sendDataDeque queued;
  // Collects until getSendData reports that nothing is left, so the size below counts everything
  // queued for the path.
  while (buffers.getSendData(kPath, queued)) {
  }
  EXPECT_EQ(queued.size(), 5u) << "no chunk is dropped while the launch waits";
  clearDequeData(queued);
}

// The item's bits are judged when the chunk is handled, not when it arrived. Without an encoder, a
// chunk of a stopped item is discarded and starts no launch. With a launched encoder, the same
// chunk is kept, since it is the tail of that encoder's recording.
TEST_F(CallbackEntry, AStoppedItemClaimsNoLaunchButItsEncoderGetsTheLastChunks) {
  item->setStatusBits(kItemLoaded | kItemRecording);
  EXPECT_EQ(chunk(), 0);
  item->setStatusBits(kItemLoaded);  // message 6 came while the chunk waited in the queue
  ASSERT_TRUE(recorder.drainCallbacks());
  runPosted();
  EXPECT_EQ(host.launches, 0);
  EXPECT_EQ(buffers.currentDataCount(kPath), 0u);

  item->setEncoderStatus(kEncoderLaunched);
  item->setStatusBits(kItemLoaded | kItemRecording);
  EXPECT_EQ(chunk(), 0);
  item->setStatusBits(kItemLoaded);
  ASSERT_TRUE(recorder.drainCallbacks());
  EXPECT_GT(buffers.currentDataCount(kPath), 0u)
      << "flushed by the engine at stop: the old encoder's";
}

TEST_F(CallbackEntry, AudioThatAFullQueueRefusesIsCountedForTheRecordingAndClearedByTheNext) {
  item->setStatusBits(kItemLoaded | kItemRecording);
  ASSERT_EQ(chunk(), 0);
  ASSERT_TRUE(recorder.drainCallbacks());
  // The size of one chunk is measured rather than assumed, so the budget below stays right if the
  // accounting changes.
  const uint64_t perChunk = buffers.currentDataCount(kPath);
  ASSERT_GT(perChunk, 0u);
  // One chunk already occupies the queue, so of the next five two fit and three are refused, which
  // makes 3 * 480 = 1440 frames.
  buffers.setPathBudget(3 * perChunk);  // two more chunks fit
  for (int i = 0; i < 5; ++i) EXPECT_EQ(chunk(), 0) << "the engine's chunk is taken either way";
  ASSERT_TRUE(recorder.drainCallbacks());
  EXPECT_EQ(item->m_refusedFrames.load(), 3u * 480) << "three refused chunks of 480 frames";
  EXPECT_EQ(item->m_refusedRate.load(), 48000u);

  // The next recording claims a new launch and starts counting afresh.
  runPosted();
  // The raised budget keeps the next chunk from being refused and counted. Resetting the encoder
  // status lets that chunk claim a launch again, and the claim is what clears the counter.
  buffers.setPathBudget(sendDataSet::kMaxBound);
  item->setEncoderStatus(kEncoderNone);
  ASSERT_EQ(chunk(), 0);
  ASSERT_TRUE(recorder.drainCallbacks());
  EXPECT_EQ(item->m_refusedFrames.load(), 0u);
}

// The last argument is the message number and the one before it marks the main record in the
// recorder's callback. The second call passes 0 there, so its message 1 is missing from the
// expected list.
TEST_F(CallbackEntry, StatusMessagesAreQueuedInOrderAndNeverRunInPlace) {
  recorder.recorderStatusCallback(kPath, 0, 0, 1, 5);
  recorder.recorderStatusCallback(kPath, 0, 0, 0, 1);  // not the main record: dropped
  recorder.recorderStatusCallback(kPath, 0, 0, 1, 6);
  recorder.encoderStatusCallback(kPath, 1234, 0, 1);
  EXPECT_TRUE(host.messages.empty()) << "nothing runs inside the engine's call";
  runPosted();
  EXPECT_EQ(host.messages, (std::vector<int>{5, 6, 101}));
  recorder.setStopping();
  recorder.recorderStatusCallback(kPath, 0, 0, 1, 5);
  EXPECT_EQ(runPosted(), 0u);
}

TEST_F(CallbackEntry, EmptyingAQueueKeepsTheParameterRecordAtItsFront) {
  item->setStatusBits(kItemLoaded | kItemRecording);
  for (int i = 0; i < 3; ++i) chunk();
  ASSERT_TRUE(recorder.drainCallbacks());
  auto parameters = std::make_unique<sendData>(
      kPath, 0, 0, kMsgEncodeParam, 1,
      encodeParam::make("mp3", "libmp3lame", "/x.mp3", 44100, 2, 128000), 0);
  parameters->setFlag(true);
  ASSERT_TRUE(buffers.addFirstData(parameters));
  // Three chunks stand behind the parameter record, and only they are removed. The encoder needs
  // the record to know its format, so it must survive the emptying.
  buffers.removeDequeData(kPath, 1);
  sendDataDeque left;
  ASSERT_TRUE(buffers.getSendData(kPath, left));
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left.front()->msgID(), kMsgEncodeParam);
  clearDequeData(left);
  // The first record was handed to the buffers and taken out again, so a new one is built to show
  // that resetPath, unlike removeDequeData, drops it too.
  parameters = std::make_unique<sendData>(
      kPath, 0, 0, kMsgEncodeParam, 1,
      encodeParam::make("mp3", "libmp3lame", "/x.mp3", 44100, 2, 128000), 0);
  parameters->setFlag(true);
  ASSERT_TRUE(buffers.addFirstData(parameters));
  buffers.resetPath(kPath);
  EXPECT_EQ(buffers.currentDataCount(kPath), 0u)
      << "a reset drops everything: a new encoder starts clean";
}

// whenDrained: at once when nothing is queued; otherwise once the consumer
// handled what was queued before it (not what came later); dropped at stop.
TEST(CallbackQueue, WhenDrainedRunsOnceTheEarlierEventsAreHandled) {
  callBackQueue queue;
  int ran = 0;
  queue.whenDrained([&] { ++ran; });
  EXPECT_EQ(ran, 1) << "nothing queued: at once";
  queue.push(callBackData());
  // Waits for the one event pushed so far; the push after it must not prolong the wait.
  queue.whenDrained([&] { ++ran; });
  queue.push(callBackData());
  std::deque<callBackData> taken;
  ASSERT_TRUE(queue.waitTake(taken));
  EXPECT_EQ(ran, 1) << "taken is not handled";
  // Two events were taken but only one is reported as handled, which is all that the waiting call
  // needs.
  queue.markDone(1);
  EXPECT_EQ(ran, 2) << "the event before it was handled; the later one does not count";
  // One event is still unhandled, so this call has to wait; stop then discards it, and the last
  // markDone finds nothing to run.
  queue.whenDrained([&] { ++ran; });
  EXPECT_EQ(ran, 2);
  queue.stop();
  queue.markDone(1);
  EXPECT_EQ(ran, 2) << "dropped at stop";
}

TEST(ActiveRecord, PathZeroListsEveryEncoder) {
  activeRecord active;
  active.addItem(1, 10);
  active.addItem(2, 20);
  active.addItem(1, 11);
  std::vector<uint32_t> all, one;
  active.getEncodeIDs(0, all);
  active.getEncodeIDs(1, one);
  // Encoders are listed in the order they were added, not grouped by path.
  EXPECT_EQ(all, (std::vector<uint32_t>{10, 20, 11}));
  // Path 1 has encoders 10 and 11, but a lookup by path yields only the first.
  EXPECT_EQ(one, (std::vector<uint32_t>{10}));
  // Path and encoder must both match: 20 belongs to path 2, so nothing is removed and the count
  // ends at 3 - 1 = 2.
  EXPECT_FALSE(active.rmItem(1, 20));
  EXPECT_TRUE(active.rmItem(1, 10));
  EXPECT_EQ(active.encodeCount(), 2u);
}

// The empty group is ignored on the way in, which leaves two. Groups are not merged, although path
// 1 with encoder 10 occurs in both, and removing from an empty set gives a false result instead of
// failing.
TEST(IntervalSet, GroupsComeOutOldestFirstAndEmptyOnesAreNotKept) {
  intervalSet set;
  set.appendGroup({});
  set.appendGroup({{1, 10, 0.4}});
  set.appendGroup({{2, 20, 0.5}, {1, 10, 0.1}});
  EXPECT_EQ(set.groupCount(), 2u);
  EXPECT_EQ(set.rmFirstGroup()->front().mInterval, 0.4);
  EXPECT_EQ(set.rmFirstGroup()->size(), 2u);
  EXPECT_FALSE(set.rmFirstGroup());
}

}  // namespace
