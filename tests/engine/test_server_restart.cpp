// The audio server killed and started again while an application is being
// recorded: the recording ends with what was captured, the host is told, and
// after the restart the same application is recorded again without a new
// engine. Kills the test services' server: runs alone (RUN_SERIAL).
#include "JxAudioEngine.h"
#include "encoder_fixture.h"
#include "engine_test_support.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

using namespace earmark::test;
using Clock = std::chrono::steady_clock;

namespace {

size_t countStatus(uint32_t path, uint32_t message) {
  size_t n = 0;
  for (const StatusEvent& e : Collector::instance().statuses())
    n += e.pathID == path && e.message == message;
  return n;
}

using ServerRestart = EncoderFixture;

// The engine leaves the programs it launched running; the relaunched tone would
// go on playing into the speaker for the next test. Its command line carries a
// length no other test uses, so it can be ended by that alone.
constexpr const char* kToneArgs = "--freq 440 --seconds 61.25";
struct EndToneOnExit {
  ~EndToneOnExit() { std::system("pkill -f -- '--seconds 61.25' >/dev/null 2>&1"); }
};

}  // namespace

TEST_F(ServerRestart, RecordingEndsWithItsAudioAndTheApplicationRecordsAgainAfterTheRestart) {
  if (!haveAudioServerControl()) GTEST_SKIP() << "run under scripts/with-services";
  EndToneOnExit endTone;
  uint32_t id = addApp("alpha-restart", kToneArgs);
  ASSERT_NE(0u, id);
  const std::string file = caseDir() + "/before-the-kill.wav";
  route(id, {id});
  side_->addParameters(id, {"wav", "wav", "pcm_s16le", 48000, 2, 1536000}, file);
  ASSERT_EQ(0, JxAudioEncodItemApp_LoadEncoderAppEx(id, id));
  ASSERT_EQ(0, JxAudioRecordItemApp_StartRecordApp(id));
  ASSERT_EQ(0, JxAudioRecordItemApp_LoadClientApp(id));
  ASSERT_TRUE(Collector::instance().waitForStatus(id, JX_RECORDER_MSG_STREAM_ADDED, 5000));
  sleepMillis(4000);

  const auto killed = Clock::now();
  ASSERT_TRUE(
      audioServer("kill"));  // returns once the server's processes are gone (slower under load)
  ASSERT_TRUE(Collector::instance().waitForStatus(id, JX_RECORDER_MSG_SERVER_LOST, 2000))
      << "the host is told";
  EXPECT_EQ(1u, countStatus(id, JX_RECORDER_MSG_RECORD_STOPPED)) << "message 6 before 11";
  EXPECT_FALSE(JxAudioRecordItemApp_IsRecordItemAppRecording(id));
  // Without a server a recording cannot start, and says so at once.
  EXPECT_NE(0, JxAudioRecordItemApp_StartRecordApp(id));
  EXPECT_EQ(1u, countStatus(id, JX_RECORDER_MSG_RECORD_STARTED));

  // The capture reaches the kill: its last chunk ends there (time stamps are CLOCK_MONOTONIC).
  uint32_t rate = 0;
  // The first channel of the capture is 3 dB below the file's decoded mono mix: a low level for
  // both.
  const std::vector<float> capturedAudio = Collector::instance().audioOf(id, &rate);
  const double captured = soundSeconds(capturedAudio, rate, 0.01f);
  auto streams = Collector::instance().streamsOf(id);
  ASSERT_FALSE(streams.empty());
  const CapturedStream& last = streams.rbegin()->second;
  ASSERT_FALSE(last.stamps.empty());
  const double endSeconds = double(last.stamps.back()) / 1e6 + last.chunkMillis.back() / 1000;
  const double killSeconds = std::chrono::duration<double>(killed.time_since_epoch()).count();
  EXPECT_NEAR(killSeconds, endSeconds, 1.0) << "the capture reaches the moment of the kill";
  ASSERT_TRUE(side_->drained(3000));
  side_->stop(id);
  ASSERT_TRUE(waitClosed(id, 5000));
  std::vector<float> audio = decodeFile(file, 48000);
  EXPECT_GT(captured, 1.0);
  EXPECT_NEAR(captured, soundSeconds(audio, 48000, 0.01f), 0.05)
      << "all that was captured is in the file";

  ASSERT_TRUE(audioServer("start"));
  ASSERT_TRUE(Collector::instance().waitForStatus(0, JX_RECORDER_MSG_SERVER_BACK, 10000))
      << "connected again";

  // The same application, recorded again by the same engine.
  Collector::instance().reset();
  ASSERT_EQ(0, JxAudioRecordItemApp_StartRecordApp(id));
  ASSERT_EQ(0, JxAudioRecordItemApp_LoadClientApp(id));
  ASSERT_TRUE(Collector::instance().waitForStatus(id, JX_RECORDER_MSG_STREAM_ADDED, 5000));
  sleepMillis(3500);  // PulseAudio hands a new capture its first audio up to 2 s late
  ASSERT_EQ(0, JxAudioRecordItemApp_StopRecordApp(id));
  std::vector<float> again = Collector::instance().audioOf(id, &rate);
  ASSERT_GT(rate, 0u);
  EXPECT_GT(soundSeconds(again, rate, 0.01f), 1.0);
  EXPECT_NEAR(440.0, toneFrequency(again, rate), 4.4);
}
