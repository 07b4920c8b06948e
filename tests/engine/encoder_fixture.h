// The engine started with the encoder program and the capture side of its
// region: the fixture of the tests that record through encoder processes.
#pragma once

#include "JxAudioEngine.h"
#include "capture_side.h"
#include "engine_test_support.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace earmark::test {

// Joins the engine's output to the encoders' input: captured chunks reach the collector, whose
// audio tap looks up the app path in routes_ and queues the chunk in side_ for each encoder path
// listed. Encoder messages take the other tap and open or close the path there.
class EncoderFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Collector& c = Collector::instance();
    // Has to come before the taps are set, since reset() clears them too.
    c.reset();
    c.audioTap = [this](uint32_t path, const AudioStreamBasicDescription* f,
                        const AudioBufferList* l, uint64_t s) {
      std::lock_guard<std::mutex> lock(routesMutex_);
      auto it = routes_.find(path);
      // A chunk whose app has no route, or that comes before side_ exists, is ignored.
      if (it != routes_.end() && side_) side_->addChunk(it->second, f, l, s);
    };
    c.encoderTap = [this](uint32_t path, uint32_t message) {
      if (!side_) return;
      if (message == JX_ENCODER_MSG_OPENED) side_->encoderOpened(path);
      if (message == JX_ENCODER_MSG_CLOSED) side_->encoderClosed(path);
    };
    JxAudioRecordServer_ClearnLostShareMemory((caseDir() + "/shmidtest.plist").c_str());
    JxAudioEncoder_SetGlobalShareMemorySize(JX_AUDIO_SHARE_MEMORY_SIZE);
    JxAudioRecordServerParams params = c.params(appDir() + "/DuVovavAdiriziDaravu");
    ASSERT_EQ(0, JxAudioRecordServer_StartWithStreamAudioEncoder(&params));
    // Reached only if the start succeeded, as ASSERT_EQ leaves SetUp() on failure; TearDown() then
    // finds side_ null and still works.
    side_ = std::make_unique<CaptureSide>(
        static_cast<unsigned char*>(JxAudioEncodItemApp_GetUserShareMemoryIPCGlobalPtr()));
  }

  void TearDown() override {
    JxAudioRecordItemApp_SetRecordItemAppStopAllRecord();
    JxAudioRecordItemApp_RemoveAllRecordItemApps();
    JxAudioRecordServer_Stop();
    std::unique_ptr<CaptureSide> gone;
    {
      // Taken out under the lock the audio tap holds while it uses side_. The object is destroyed
      // when TearDown() returns, outside the lock, because its destructor joins a thread.
      std::lock_guard<std::mutex> lock(routesMutex_);
      gone = std::move(side_);
    }
    Collector::instance().reset();
  }

  uint32_t addApp(const std::string& name, const std::string& args) {
    std::string exe = installProgram(toneAlphaProgram(), name);
    // The quotes keep an install path with spaces in one piece.
    std::string entry = writeDesktopEntry(name, "\"" + exe + "\" " + args);
    return JxAudioRecordItemApp_AddRecordItemApp(entry.c_str());
  }

  // Replaces the app's earlier targets from the next chunk on; an empty list sends its chunks to
  // no encoder.
  void route(uint32_t appPath, std::vector<uint64_t> encoderPaths) {
    std::lock_guard<std::mutex> lock(routesMutex_);
    routes_[appPath] = std::move(encoderPaths);
  }

  // Encoder events of a path, in order.
  std::vector<StatusEvent> encoderEvents(uint32_t path) {
    std::vector<StatusEvent> events;
    for (const StatusEvent& e : Collector::instance().encoderEvents())
      if (e.pathID == path) events.push_back(e);
    return events;
  }
  std::vector<uint32_t> encoderMessages(uint32_t path) {
    std::vector<uint32_t> m;
    for (const StatusEvent& e : encoderEvents(path)) m.push_back(e.message);
    return m;
  }

  bool waitMessage(uint32_t path, uint32_t message, int timeoutMillis) {
    // Each round searches the whole history, so a message that came before the call counts. A
    // timeout of 0 returns false without looking.
    for (int t = 0; t < timeoutMillis; t += 20) {
      for (uint32_t m : encoderMessages(path))
        if (m == message) return true;
      sleepMillis(20);
    }
    return false;
  }
  bool waitClosed(uint32_t path, int timeoutMillis) {
    return waitMessage(path, JX_ENCODER_MSG_CLOSED, timeoutMillis);
  }

  // The encoder process of a path, once it reported opened (0 before).
  pid_t encoderPid(uint32_t path) {
    // For encoder events the streamID field carries the process ID.
    for (const StatusEvent& e : encoderEvents(path))
      if (e.message == JX_ENCODER_MSG_OPENED) return pid_t(e.streamID);
    return 0;
  }

  std::mutex routesMutex_;
  std::map<uint32_t, std::vector<uint64_t>> routes_;
  std::unique_ptr<CaptureSide> side_;
};

}  // namespace earmark::test
