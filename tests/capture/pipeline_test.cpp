// The buffer manager's send thread end to end, in one process, over a real region.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "bufferManager.h"
#include "fixtures.h"
#include "shareRegion.h"
#include "test_env.h"
#include "trackFile.h"

using namespace fixtures;
using Clock = std::chrono::steady_clock;

namespace {

struct Region {
  std::string name = "/earmark-test-pipeline-" + std::to_string(getpid());
  std::unique_ptr<shareRegion> region{shareRegion::create(name)};
  ~Region() { shareRegion::unlinkName(name); }
};

// Takes records of a path until `until` says stop or 10 s pass.
template <typename Until>
std::vector<std::unique_ptr<sendData>> drain(shareMemory& reader, uint64_t path, Until until) {
  std::vector<std::unique_ptr<sendData>> got;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!until(got) && Clock::now() < deadline) {
    const uint32_t seen = reader.publishSequence();
    if (std::unique_ptr<sendData> d = reader.takeData(path))
      got.push_back(std::move(d));
    else
      reader.waitForPublish(seen, 10000);
  }
  return got;
}

// A formatted region, its manager and a reader, with path 1 registered at 48 kHz float stereo.
struct OnePath {
  Region region;
  bufferManager manager{region.region->base()};
  shareMemory reader{region.region->base(), true};
  OnePath() {
    manager.addItem(1);
    manager.addItemAudioParam(1, floatStereo(48000));
  }
};

std::vector<int16_t> s16Chunk(size_t frames, int16_t value) {
  return std::vector<int16_t>(frames * 2, value);
}

}  // namespace

TEST(Pipeline, ParameterRecordThenMixedAudioReachTheReader) {
  Region r;
  ASSERT_NE(r.region, nullptr);
  bufferManager m(r.region->base());
  shareMemory reader(r.region->base(), true);
  m.addItem(1);
  m.addItemAudioParam(1, floatStereo(48000));
  ASSERT_TRUE(m.addFirstData(param(1, "/music/app.mp3")));
  // Stream 1: 48 kHz float at 0.25; stream 2: 44.1 kHz s16 at 0.5; 20 ms chunks, 30 of each.
  for (int i = 0; i < 30; ++i) {
    ASSERT_TRUE(m.addSendData(
        floats(1, 1, std::vector<float>(960 * 2, 0.25f), 1000 + uint64_t(i) * 20000)));
    std::vector<int16_t> pcm = s16Chunk(882, 16384);
    ASSERT_TRUE(m.addSendData(
        audio(1, 2, s16Stereo(44100), pcm.data(), 882 * 4, 1000 + uint64_t(i) * 20000)));
  }
  ASSERT_TRUE(m.startSendThread());
  auto first = drain(reader, 1, [](auto& got) { return !got.empty(); });
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(first[0]->msgID(), kMsgEncodeParam);
  EXPECT_STREQ(first[0]->getEncodeParam()->getFile(), "/music/app.mp3");

  m.flushPath(1);
  auto noneReady = [&] {
    for (int i = 0; i < 8; ++i)
      if (reader.slotState(i) == 2) return false;
    return true;
  };
  auto rest = drain(reader, 1, [&](auto&) { return m.pendingBytes(1) == 0 && noneReady(); });
  // Take whatever the last publication left.
  while (std::unique_ptr<sendData> d = reader.takeData(1)) rest.push_back(std::move(d));
  double frames = 0, mixedFrames = 0;
  for (auto& d : rest) {
    ASSERT_EQ(d->msgID(), kMsgAudioData);
    EXPECT_EQ(d->getAudioData()->asbd().mSampleRate, 48000.0);
    std::vector<float> s = samplesOf(d.get());
    frames += double(s.size()) / 2;
    for (size_t i = 0; i < s.size(); i += 2)
      if (std::fabs(s[i] - 0.75f) < 1e-3f) ++mixedFrames;
  }
  // 0.6 s of the opening stream, all delivered; most of it mixed with the resampled stream.
  EXPECT_NEAR(frames, 30 * 960.0, 960.0);
  EXPECT_GT(mixedFrames, 0.8 * 30 * 960);
  EXPECT_EQ(m.pendingBytes(1), 0u);
}

TEST(Pipeline, HeldContainerBytesCountForThePath) {
  Region r;
  bufferManager m(r.region->base());
  m.addItem(1);
  m.addItemAudioParam(1, floatStereo(48000));
  // Below the mix threshold nothing leaves the container.
  for (int i = 0; i < 5; ++i)
    ASSERT_TRUE(m.addSendData(floats(1, 1, std::vector<float>(100, 0.1f), 1 + uint64_t(i))));
  ASSERT_TRUE(m.startSendThread());
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  // The count moves from the queue to the container's sample bytes (no record overhead).
  while ((m.currentDataCount(1) != 0 || m.queues().heldCount(1) != 5u * 400) &&
         Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(m.currentDataCount(1), 0u);
  EXPECT_EQ(m.queues().heldCount(1), 5u * 400);
  EXPECT_EQ(m.pendingBytes(1), 5u * 400);

  m.resetPath(1);
  EXPECT_EQ(m.pendingBytes(1), 0u);
  EXPECT_EQ(m.queues().heldCount(1), 0u);
  EXPECT_EQ(m.pathID2ASBD(1).mSampleRate, 0.0);
  m.stopSendThread();
  EXPECT_TRUE(m.isThreadFinished());
}

TEST(Pipeline, SlowReaderHoldsBackOnlyItsPath) {
  Region r;
  bufferManager m(r.region->base());
  shareMemory reader(r.region->base(), true);
  for (uint64_t path : {1, 2}) {
    m.addItem(path);
    m.addItemAudioParam(path, floatStereo(48000));
    for (int i = 0; i < 20; ++i)
      ASSERT_TRUE(
          m.addSendData(floats(path, 1, std::vector<float>(960 * 2, 0.1f), 1 + uint64_t(i))));
  }
  ASSERT_TRUE(m.startSendThread());
  // Path 2 is read; path 1 is not, and keeps its one unread record in the region.
  // Eleven chunks pass the mix threshold of ten; consecutive ones may share a record.
  auto samples = [](auto& g) {
    size_t n = 0;
    for (auto& d : g) n += samplesOf(d.get()).size();
    return n;
  };
  auto got = drain(reader, 2, [&](auto& g) { return samples(g) >= 11 * 1920; });
  EXPECT_EQ(samples(got), 11u * 1920);
  int ready1 = 0;
  for (int i = 0; i < 8; ++i) ready1 += reader.slotState(i) == 2 && reader.slotPath(i) == 1;
  EXPECT_EQ(ready1, 1);
  EXPECT_GT(m.pendingBytes(1), 0u);
}

TEST(Pipeline, StopEndsAnIdleThreadPromptly) {
  Region r;
  bufferManager m(r.region->base());
  ASSERT_TRUE(m.startSendThread());
  EXPECT_FALSE(m.startSendThread());
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(m.isThreadFinished());
  const auto t0 = Clock::now();
  m.stopSendThread();
  EXPECT_TRUE(m.isThreadFinished());
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(1));
}

// With nothing held the send thread does not wake, and the next record still
// goes out at once.
TEST(Pipeline, IdleSendThreadSleepsUntilARecordComes) {
  OnePath setup;
  ASSERT_TRUE(setup.manager.startSendThread());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const long before = earmark::test::threadSwitches("earmark-send");
  std::this_thread::sleep_for(std::chrono::milliseconds(2200));
  EXPECT_LE(earmark::test::threadSwitches("earmark-send") - before, 1)
      << "the idle send thread woke";

  ASSERT_TRUE(setup.manager.addSendData(floats(1, 1, std::vector<float>(200, 0.5f), 1)));
  setup.manager.flushPath(1);
  const auto t0 = Clock::now();
  auto got = drain(setup.reader, 1, [](auto& g) { return !g.empty(); });
  ASSERT_FALSE(got.empty());
  EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(500));
}

TEST(Pipeline, ConsecutiveMixOutputsShareARecordUpToTheLimit) {
  OnePath setup;
  bufferManager& m = setup.manager;
  shareMemory& reader = setup.reader;
  // 30 chunks of 1,000 bytes with distinct values: joined records stay below
  // 19,200 bytes and keep every sample in order.
  for (int i = 0; i < 30; ++i)
    ASSERT_TRUE(m.addSendData(floats(1, 1, std::vector<float>(250, float(i)), 1 + uint64_t(i))));
  m.flushPath(1);
  ASSERT_TRUE(m.startSendThread());
  std::vector<float> all;
  size_t records = 0;
  drain(reader, 1, [&](auto& g) {
    for (; records < g.size(); ++records) {
      std::vector<float> s = samplesOf(g[records].get());
      EXPECT_LE(s.size() * 4, bufferManager::kJoinedRecordBytes);
      all.insert(all.end(), s.begin(), s.end());
    }
    return all.size() >= 30 * 250;
  });
  ASSERT_EQ(all.size(), 30u * 250);
  for (size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], float(i / 250)) << i;
  EXPECT_LT(records, 30u);
}

TEST(Pipeline, FlushAskedWhileRecordsAreQueuedIsNotLeftAsleep) {
  OnePath setup;
  bufferManager& m = setup.manager;
  shareMemory& reader = setup.reader;
  ASSERT_TRUE(m.startSendThread());
  for (int round = 0; round < 3; ++round) {
    // Below the mix threshold: only the flush lets these out.
    for (int i = 0; i < 4; ++i)
      ASSERT_TRUE(
          m.addSendData(floats(1, 1, std::vector<float>(200, 0.5f), 1 + uint64_t(round * 4 + i))));
    m.flushPath(1);
    const auto t0 = Clock::now();
    size_t samples = 0;
    drain(reader, 1, [&](auto& g) {
      samples = 0;
      for (auto& d : g) samples += samplesOf(d.get()).size();
      return samples >= 800;
    });
    EXPECT_EQ(samples, 800u);
    // The sleeping send thread would otherwise first wake at its one-second bound.
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(900)) << round;
  }
}

TEST(Pipeline, NextFileRecordGoesOutBetweenTheFramesOfItsMoment) {
  OnePath p;
  ASSERT_TRUE(p.manager.addFirstData(param(1, "/music/app.flac")));
  // One stream, 20 ms chunks stamped from 1 s on, 100 ms left out after chunk
  // 19 (removed silence); each sample counts its frame.
  const uint64_t start = 1000000;
  const size_t chunks = 40, frames = 960;
  auto stamp = [&](size_t c) { return start + c * 20000 + (c >= 20 ? 100000 : 0); };
  auto cut = [](const char* file) {
    return std::make_unique<sendData>(1, 0, 0, kMsgTrackFile, 1, trackFile::make(file, {}), 0);
  };
  // Inside chunk 15 (15000 frames in), in the gap (at chunk 20: 19200 frames
  // in), and before the start.
  p.manager.cutPathAt(1, start + 312500, cut("/music/b.flac"));
  p.manager.cutPathAt(1, stamp(20) - 50000, cut("/music/c.flac"));
  p.manager.cutPathAt(1, start - 5000, cut("/music/a.flac"));
  for (size_t c = 0; c < chunks; ++c) {
    std::vector<float> s(frames * 2);
    for (size_t i = 0; i < frames; ++i) s[2 * i] = s[2 * i + 1] = float(c * frames + i);
    ASSERT_TRUE(p.manager.addSendData(floats(1, 1, s, stamp(c))));
  }
  ASSERT_TRUE(p.manager.startSendThread());
  p.manager.flushPath(1);
  auto got = drain(p.reader, 1, [&](auto& records) {
    size_t taken = 0;
    for (auto& d : records)
      if (d->msgID() == kMsgAudioData) taken += samplesOf(d.get()).size() / 2;
    return taken == chunks * frames;
  });
  // Each cut between the frames of its moment, and no frame lost or repeated.
  std::vector<std::string> order;
  std::vector<size_t> cutAtFrame;
  float next = 0;
  bool inOrder = true;
  for (auto& d : got) {
    if (d->msgID() == kMsgEncodeParam) order.push_back("params");
    if (d->getTrackFile()) {
      order.push_back(d->getTrackFile()->file());
      cutAtFrame.push_back(size_t(next));
    }
    if (d->msgID() != kMsgAudioData) continue;
    if (order.back() != "audio") order.push_back("audio");
    std::vector<float> s = samplesOf(d.get());
    for (size_t i = 0; i < s.size(); i += 2) inOrder = inOrder && s[i] == next++;
  }
  EXPECT_TRUE(inOrder) << "a frame was lost or repeated at a cut";
  EXPECT_EQ(order, (std::vector<std::string>{"params", "/music/a.flac", "audio", "/music/b.flac",
                                             "audio", "/music/c.flac", "audio"}));
  EXPECT_EQ(cutAtFrame, (std::vector<size_t>{0, 15000, 19200}));
}
