// A writer and two readers in separate processes on one named region: every
// record of a path arrives, in order, and the control records carry
// intervals and the stop flag across.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "bufferManager.h"
#include "fixtures.h"
#include "recvShareMemory.h"
#include "shareRegion.h"

using namespace fixtures;

namespace {

constexpr int kChunks = 600;  // 12 s of 20 ms chunks per path
constexpr size_t kFrames = 960;

float valueOf(uint64_t path, int chunk) { return float(path) * 0.1f + float(chunk % 500) * 1e-4f; }

// The encoder side: exits 0 when every sample arrived in order. Path 1 reads
// through the receive thread, path 2 on its own thread (receive without it).
[[noreturn]] void readerProcess(const std::string& name, uint64_t path) {
  std::unique_ptr<shareRegion> region(shareRegion::attach(name));
  if (!region) _exit(10);
  recvShareMemory recv(region->base(), static_cast<uint32_t>(getpid()), path, 0);
  if (path == 1 && !recv.startRecvThread()) _exit(11);
  std::unique_ptr<sendData> first(recv.receive(10'000'000));
  if (!first || first->msgID() != kMsgEncodeParam) _exit(12);
  if (std::string(first->getEncodeParam()->getFile()) != "/music/" + std::to_string(path) + ".mp3")
    _exit(13);
  size_t expected = 0;  // index of the next sample over all chunks
  const size_t total = size_t(kChunks) * kFrames * 2;
  while (expected < total) {
    std::unique_ptr<sendData> d(recv.receive(10'000'000));
    if (!d) _exit(14);
    if (d->pathID() != path || d->msgID() != kMsgAudioData) _exit(15);
    for (float v : samplesOf(d.get())) {
      if (v != valueOf(path, int(expected / (kFrames * 2)))) _exit(16);
      ++expected;
    }
  }
  while (!recv.setIntervalEx(path, double(kChunks) * 0.02))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  for (int i = 0; i < 10000 && !recv.getStopEncode(path); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!recv.getStopEncode(path)) _exit(17);
  recv.stopRecvThread();
  _exit(0);
}

}  // namespace

TEST(TwoProcesses, EveryRecordArrivesInOrder) {
  const std::string name = "/earmark-test-2proc-" + std::to_string(getpid());
  std::unique_ptr<shareRegion> region(shareRegion::create(name));
  ASSERT_NE(region, nullptr);
  bufferManager m(region->base());  // formats the region before the readers attach
  pid_t readers[2];
  for (uint64_t path : {1, 2}) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) readerProcess(name, path);
    readers[path - 1] = pid;
  }
  for (uint64_t path : {1, 2}) {
    ASSERT_TRUE(m.retainRecordEx(path));
    m.addItem(path);
    m.addItemAudioParam(path, floatStereo(48000));
    const std::string file = "/music/" + std::to_string(path) + ".mp3";
    ASSERT_TRUE(m.addFirstData(param(path, file.c_str())));
  }
  ASSERT_TRUE(m.startSendThread());
  for (int chunk = 0; chunk < kChunks; ++chunk)
    for (uint64_t path : {1, 2}) {
      std::unique_ptr<sendData> d(floats(path, 7,
                                         std::vector<float>(kFrames * 2, valueOf(path, chunk)),
                                         1000 + uint64_t(chunk) * 20000));
      while (!m.addSendData(d)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  for (uint64_t path : {1, 2}) m.flushPath(path);

  double interval[2] = {0, 0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((interval[0] == 0 || interval[1] == 0) && std::chrono::steady_clock::now() < deadline) {
    for (uint64_t path : {1, 2})
      if (interval[path - 1] == 0) interval[path - 1] = m.getIntervalEx(path);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  for (uint64_t path : {1, 2}) {
    EXPECT_DOUBLE_EQ(interval[path - 1], kChunks * 0.02) << path;
    m.setStopEncode(path, true);
  }
  for (uint64_t path : {1, 2}) {
    int status = -1;
    ASSERT_EQ(waitpid(readers[path - 1], &status, 0), readers[path - 1]);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "reader of path " << path;
    EXPECT_TRUE(m.releaseRecordEx(path));
  }
  m.stopSendThread();
  shareRegion::unlinkName(name);
}
