// The list of playback streams against the test services' audio server: a
// test application (its own executable) appears with who plays it, and
// drops out when it ends; every change is told.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "PlaybackStreams.h"
#include "SharedPulseConnection.h"

// POSIX leaves it to the program to declare this; the child gets the same environment, and with it
// the way to the test's audio server.
extern char** environ;

namespace {

using earmark::PlaybackStream;
using earmark::PlaybackStreams;

// Polls every 20 ms on the calling thread. With zero seconds the condition is not tried even once.
bool waitUntil(const std::function<bool()>& done, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// The pointer leads into the caller's vector and dies with it. A temporary list may be passed only
// to compare the result with null.
const PlaybackStream* named(const std::vector<PlaybackStream>& streams, const std::string& name) {
  for (const PlaybackStream& s : streams)
    if (s.appName == name) return &s;
  return nullptr;
}

TEST(PlaybackStreams, AStreamIsListedWithWhoPlaysItUntilItEnds) {
  std::string error;
  std::shared_ptr<earmark::PulseConnection> pulse = earmark::SharedPulseConnection::acquire(&error);
  ASSERT_TRUE(pulse) << error;
  PlaybackStreams streams(pulse);
  std::mutex lock;
  int changes = 0;
  // The handler may run on another thread than the test's, so the count is written and read under
  // the lock.
  streams.setChangeHandler([&] {
    std::lock_guard<std::mutex> hold(lock);
    ++changes;
  });
  auto changesSoFar = [&] {
    std::lock_guard<std::mutex> hold(lock);
    return changes;
  };

  // argv[0] is what the stream calls its application.
  const std::string name = "Streams Tone " + std::to_string(getpid());
  char* argv[] = {const_cast<char*>(name.c_str()), const_cast<char*>("--seconds"),
                  const_cast<char*>("30"), nullptr};
  pid_t tone = -1;
  // A failed spawn has to end the test here: a pid still at -1 would make the kill below signal
  // every process this user may signal.
  ASSERT_EQ(posix_spawn(&tone, TONE_PROGRAM, nullptr, nullptr, argv, environ), 0);
  std::vector<PlaybackStream> now;
  ASSERT_TRUE(waitUntil(
      [&] {
        // The list is kept outside the lambda because `heard` refers into it after the wait.
        now = streams.streams();
        return named(now, name) != nullptr;
      },
      10))
      << "the tone's stream is listed";
  const PlaybackStream& heard = *named(now, name);
  EXPECT_EQ(heard.pid, tone);
  EXPECT_EQ(heard.binary, "earmark-tone-alpha");
  EXPECT_FALSE(heard.corked);
  EXPECT_FALSE(heard.ofModule);
  // Taken before the kill, so that only a change told afterwards can satisfy the last check.
  const int before = changesSoFar();
  EXPECT_GT(before, 0);

  kill(tone, SIGTERM);
  waitpid(tone, nullptr, 0);
  EXPECT_TRUE(waitUntil([&] { return named(streams.streams(), name) == nullptr; }, 10))
      << "an ended stream drops out";
  EXPECT_GT(changesSoFar(), before) << "its end is told";
}

}  // namespace
