// The app process's audio-server users across a server crash: the test
// services' server is SIGKILLed and started again while the shared
// connection, a device list, a device input and the player use it. Nothing
// here restarts the process or makes a connection of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "AudioDevices.h"
#include "AudioInput.h"
#include "Movie.h"
#include "SharedPulseConnection.h"
#include "main_queue.h"
#include "test_env.h"

namespace {

using Clock = std::chrono::steady_clock;
using earmark::AudioDevices;
using earmark::AudioInput;
using earmark::PulseConnection;
using earmark::SharedPulseConnection;
using earmark::test::audioServer;

double secondsSince(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The condition is tried before the clock is looked at, so it gets at least one try, and one more
// after the last sleep.
bool waitUntil(const std::function<bool()>& done, double seconds) {
  const auto t0 = Clock::now();
  while (!done()) {
    if (secondsSince(t0) > seconds) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// What the loop thread reports, read by the test thread.
struct Heard {
  std::mutex lock;
  std::vector<pa_context_state_t> states;
  int changes = 0;
  std::vector<AudioInput::End> ends;
  size_t frames = 0;

  // Returns a copy made under the lock, so the test can compare even the vectors without holding
  // it. Two reads in a row may still see different moments.
  template <typename T>
  T read(T Heard::*field) {
    std::lock_guard<std::mutex> hold(lock);
    return this->*field;
  }
};

// A plain function with a context pointer, which here is the Heard to fill. Only the count is
// kept, as the samples' content does not matter to these tests.
void countFrames(void* context, const float*, size_t frameCount) {
  auto* heard = static_cast<Heard*>(context);
  std::lock_guard<std::mutex> hold(heard->lock);
  heard->frames += frameCount;
}

void noteEnd(void* context, AudioInput::End why) {
  auto* heard = static_cast<Heard*>(context);
  std::lock_guard<std::mutex> hold(heard->lock);
  heard->ends.push_back(why);
}

bool hasDevice(AudioDevices& devices, const std::string& uid) {
  for (const earmark::AudioDeviceInfo& d : devices.allDevices())
    if (d.uid == uid) return true;
  return false;
}

class ServerRestart : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test's body from running, so no server is killed where it could
    // not be started again.
    if (!earmark::test::haveAudioServerControl()) GTEST_SKIP() << "run under scripts/with-services";
  }
};

TEST_F(ServerRestart, SharedConnectionDeviceListAndInputComeBackWithTheServer) {
  std::unique_ptr<AudioDevices> devices = AudioDevices::connect();
  ASSERT_TRUE(devices);
  Heard heard;
  devices->setChangeHandler([&] {
    std::lock_guard<std::mutex> hold(heard.lock);
    ++heard.changes;
  });
  std::string error;
  std::shared_ptr<PulseConnection> pulse = SharedPulseConnection::acquire(&error);
  ASSERT_TRUE(pulse) << error;
  int stateId = 0;
  {
    // The inner scope lets go of the connection's lock before the waits below begin.
    PulseConnection::Lock lock(*pulse);
    stateId = pulse->addStateListener([&](pa_context_state_t state) {
      std::lock_guard<std::mutex> hold(heard.lock);
      heard.states.push_back(state);
    });
  }
  std::unique_ptr<AudioInput> input = AudioInput::open("", 48000, 2, &countFrames, &heard, &error);
  ASSERT_TRUE(input) << error;
  // Set before start, so that no end can come while there is nobody to tell.
  input->setEndHandler(&noteEnd, &heard);
  ASSERT_TRUE(input->start());
  // Frames must be flowing before the kill; otherwise the loss would be tried on an input that
  // never ran.
  ASSERT_TRUE(waitUntil([&] { return heard.read(&Heard::frames) > 0; }, 10))
      << "the input delivers; the server's record streams:\n"
      << earmark::test::recordStreamsReport();

  ASSERT_TRUE(audioServer("kill"));
  ASSERT_TRUE(waitUntil([&] { return !heard.read(&Heard::ends).empty(); }, 3))
      << "the input hears the loss";
  // Exactly one end, and for the server's loss rather than for some other reason.
  EXPECT_EQ(heard.read(&Heard::ends), std::vector<AudioInput::End>{AudioInput::End::ServerLost});
  EXPECT_TRUE(waitUntil([&] { return devices->server() == AudioDevices::Server::Lost; }, 3));
  EXPECT_TRUE(waitUntil([&] { return heard.read(&Heard::changes) >= 1; }, 3))
      << "the list's holder is told";
  // The level to beat once the server is back; the changes told for the loss are already in it.
  const int changesWhileDown = heard.read(&Heard::changes);
  // The clock spans the three calls that follow. Together they must stay under 2 s, less than the
  // time between two tries to reconnect, so none of them may sit waiting for the server.
  const auto t0 = Clock::now();
  EXPECT_TRUE(devices->allDevices().empty());
  std::string why;
  EXPECT_FALSE(SharedPulseConnection::acquire(&why)) << "no connection that is not ready";
  EXPECT_FALSE(why.empty());
  EXPECT_FALSE(AudioInput::open("", 48000, 2, &countFrames, &heard, &why));
  EXPECT_LT(secondsSince(t0), 2.0) << "refused at once while the server is away";

  ASSERT_TRUE(audioServer("start"));
  // The connection's next try (at most 5 s apart) finds the server.
  ASSERT_TRUE(waitUntil([&] { return devices->server() == AudioDevices::Server::Ready; }, 12))
      << "the device list is back without a new connection";
  EXPECT_TRUE(waitUntil([&] { return heard.read(&Heard::changes) > changesWhileDown; }, 3))
      << "told again when the server is back";
  EXPECT_TRUE(hasDevice(*devices, "mic")) << "the list fills again";
  // Compares pointers: the connection object held since before the crash came back to life, so its
  // holders need not fetch another.
  EXPECT_EQ(SharedPulseConnection::acquire(&error), pulse) << "still the process's one connection";
  {
    PulseConnection::Lock lock(*pulse);
    // The object stays the same across the restart, so this number is what tells the new context
    // from the one that was lost.
    EXPECT_EQ(pulse->generation(), 2u);
    // The listener writes to `heard` by reference. It is taken off under the connection's lock,
    // and only then are the states read, so the list can no longer grow.
    pulse->removeStateListener(stateId);
  }
  const std::vector<pa_context_state_t> states = heard.read(&Heard::states);
  // The listener was added when the connection was already up, so the first READY is not in the
  // list. Nor are the steps of the tries in between: exactly two states are expected.
  ASSERT_EQ(states.size(), 2u) << "the loss once, then READY";
  EXPECT_FALSE(PA_CONTEXT_IS_GOOD(states[0]));
  EXPECT_EQ(states[1], PA_CONTEXT_READY);
  // An input does not revive with the connection. Its end is final, and recording again takes a
  // new one, as done further down.
  EXPECT_EQ(heard.read(&Heard::ends).size(), 1u) << "the old input ended once";

  // The new context's subscription: a device that appears is heard (a
  // remap source on a null sink's monitor, which both servers load).
  const int before = heard.read(&Heard::changes);
  std::string index;
  // The sink has to come first, since the remap source names its monitor as master.
  const char* sink[] = {"pactl", "load-module", "module-null-sink",
                        "sink_name=earmark_restart_sink", nullptr};
  ASSERT_EQ(earmark::test::runCommand(sink, &index), 0);
  const char* source[] = {"pactl",
                          "load-module",
                          "module-remap-source",
                          "source_name=earmark_after_restart",
                          "master=earmark_restart_sink.monitor",
                          nullptr};
  ASSERT_EQ(earmark::test::runCommand(source, &index), 0);
  EXPECT_TRUE(waitUntil([&] { return heard.read(&Heard::changes) > before; }, 5));
  EXPECT_TRUE(waitUntil([&] { return hasDevice(*devices, "earmark_after_restart"); }, 5));

  // A new input on the same connection records.
  Heard again;
  std::unique_ptr<AudioInput> second = AudioInput::open("", 48000, 2, &countFrames, &again, &error);
  ASSERT_TRUE(second) << error;
  ASSERT_TRUE(second->start());
  EXPECT_TRUE(waitUntil([&] { return again.read(&Heard::frames) >= 4800; }, 10))
      << "audio after the restart";
  // Both inputs are closed while the Heards they write to still exist.
  second.reset();
  input.reset();
}

// Runs the player's posted events until `done` holds; false after `seconds`.
bool pumpUntil(earmark::test::MainQueue& main, const std::function<bool()>& done, double seconds) {
  return waitUntil(
      [&] {
        main.pump();
        return done();
      },
      seconds);
}

TEST_F(ServerRestart, PlayerStopsWhereItWasAndPlaysAgainOnceTheServerIsBack) {
  const std::string path = earmark::test::caseDir() + "/long-tone.wav";
  const char* make[] = {
      "ffmpeg",     "-nostdin", "-y",
      "-v",         "error",    "-f",
      "lavfi",      "-i",       "sine=frequency=500:sample_rate=48000:duration=20",
      path.c_str(), nullptr};
  ASSERT_EQ(earmark::test::runCommand(make), 0);
  earmark::test::MainQueue main;
  // No lock is needed: the callbacks that change these run inside the pump, on this thread.
  int failures = 0, playable = 0;
  std::string reason, error;
  // The three callbacks are, in order, the end (not wanted here), a failure with its reason, and
  // being playable again.
  auto movie = earmark::Movie::movieWithFile(
      path, main.poster(),
      {nullptr, [&](const std::string& why) { ++failures, reason = why; }, [&] { ++playable; }},
      &error);
  ASSERT_TRUE(movie) << error;
  movie->play();
  // A full second is played first, so that the place where it stopped cannot be mistaken for the
  // beginning.
  ASSERT_TRUE(pumpUntil(
      main, [&] { return movie->currentTime().milliseconds() >= 1000; }, 5));

  ASSERT_TRUE(audioServer("kill"));
  ASSERT_TRUE(pumpUntil(
      main, [&] { return failures > 0; }, 3))
      << "the player is told";
  EXPECT_FALSE(reason.empty());
  EXPECT_EQ(movie->rate(), 0.0f);
  const int64_t stoppedAt = movie->currentTime().milliseconds();
  // Up to 200 ms less than the second already seen is allowed, as the position may settle a little
  // behind its last running value.
  EXPECT_GE(stoppedAt, 800) << "the position is where playing stopped";
  EXPECT_LT(stoppedAt, 6000);
  // Playing is refused while the server is away: the rate stays 0 and, as checked later, no second
  // failure is told.
  movie->play();
  EXPECT_EQ(movie->rate(), 0.0f) << "no playing without the server";

  ASSERT_TRUE(audioServer("start"));
  ASSERT_TRUE(pumpUntil(
      main, [&] { return playable > 0; }, 12))
      << "playable again without reopening the file";
  EXPECT_EQ(failures, 1) << "told once";
  // Neither the refused play nor the server's return may move the position.
  EXPECT_EQ(movie->currentTime().milliseconds(), stoppedAt);
  movie->play();
  EXPECT_EQ(movie->rate(), 1.0f);
  // From a stop at 1200 ms it must reach 1700, so a rate of 1 with no sound moving on would fail.
  EXPECT_TRUE(pumpUntil(
      main, [&] { return movie->currentTime().milliseconds() >= stoppedAt + 500; }, 5))
      << "it plays on from where it stopped";
  movie->stop();
}

}  // namespace
