// The player against the real audio server (the null sink "speaker"): its
// position moves, stops and restarts; its end comes once; and its time is
// the audible position, measured on the speaker's monitor.
#include "Movie.h"
#include "main_queue.h"
#include "test_env.h"

#include <gtest/gtest.h>
#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

using earmark::test::MainQueue;

// Runs the posted events until the movie's end was told or `seconds` passed.
void pumpUntilEnded(MainQueue& main, const int& ended, double seconds) {
  const auto t0 = Clock::now();
  while (ended == 0 && secondsSince(t0) < seconds) {
    main.pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Commas separate filters in lavfi, so `expr` must escape its own. The result is empty when ffmpeg
// fails, which callers check before using the path.
std::string makeFile(const std::string& name, const std::string& expr, double seconds) {
  const std::string path = earmark::test::caseDir() + "/" + name;
  const std::string src = "aevalsrc=" + expr + ":s=44100:d=" + std::to_string(seconds);
  const char* argv[] = {"ffmpeg", "-nostdin",  "-y",   "-v",   "error",      "-f",   "lavfi",
                        "-i",     src.c_str(), "-b:a", "128k", path.c_str(), nullptr};
  return earmark::test::runCommand(argv) == 0 ? path : "";
}

// Records the default sink's monitor and notes, on the steady clock, when
// the first loud sample was at the monitor.
class MonitorOnset {
 public:
  // The callbacks are set and the connection begun before the loop's thread starts; from then on
  // the PulseAudio calls are made under the loop's lock. pa_threaded_mainloop_wait gives up that
  // lock while it sleeps, and the state callbacks signal it so that the state is looked at again.
  MonitorOnset() {
    loop = pa_threaded_mainloop_new();
    context = pa_context_new(pa_threaded_mainloop_get_api(loop), "movie test monitor");
    pa_context_set_state_callback(
        context,
        [](pa_context*, void* l) {
          pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(l), 0);
        },
        loop);
    pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
    pa_threaded_mainloop_start(loop);
    pa_threaded_mainloop_lock(loop);
    // Ends on a failed connection as well as on a ready one. Failure then shows as `ready` staying
    // false.
    while (pa_context_get_state(context) != PA_CONTEXT_READY &&
           PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
      pa_threaded_mainloop_wait(loop);
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 1};
    stream = pa_stream_new(context, "monitor", &spec, nullptr);
    pa_stream_set_read_callback(stream, &MonitorOnset::onRead, this);
    pa_stream_set_state_callback(
        stream,
        [](pa_stream*, void* l) {
          pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(l), 0);
        },
        loop);
    // Asks for fragments of 5 ms: 240 mono floats, 960 bytes. Together with
    // PA_STREAM_ADJUST_LATENCY this lowers the source's own latency, and with it the uncertainty
    // of the onset. The value -1 leaves the buffer's maximum to the server.
    pa_buffer_attr attr{static_cast<uint32_t>(-1), 0, 0, 0,
                        static_cast<uint32_t>(pa_usec_to_bytes(5000, &spec))};
    pa_stream_connect_record(
        stream, "speaker.monitor", &attr,
        static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                       PA_STREAM_AUTO_TIMING_UPDATE));
    while (pa_stream_get_state(stream) == PA_STREAM_CREATING) pa_threaded_mainloop_wait(loop);
    ready = pa_stream_get_state(stream) == PA_STREAM_READY;
    pa_threaded_mainloop_unlock(loop);
  }
  // Stopping the loop joins its thread, so no callback can run during the teardown and the calls
  // after it need no lock.
  ~MonitorOnset() {
    pa_threaded_mainloop_stop(loop);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_threaded_mainloop_free(loop);
  }
  bool ready = false;
  // Written on the loop's thread and read by the test. onsetAt is stored before `found` is set, so
  // a test that sees `found` also sees its time. Setting it back to false arms the search again.
  std::atomic<bool> found{false};
  std::atomic<double> onsetAt{0};  // seconds since t0
  Clock::time_point t0 = Clock::now();

 private:
  // Every successful peek with bytes must be matched by a drop, or the same fragment would come
  // back. A fragment may have a length but null data, which is a hole in the record: it is dropped
  // without a search.
  static void onRead(pa_stream* s, size_t, void* self) {
    auto* me = static_cast<MonitorOnset*>(self);
    const void* data;
    size_t bytes;
    while (pa_stream_peek(s, &data, &bytes) == 0 && bytes > 0) {
      const double now = secondsSince(me->t0);
      pa_usec_t latency = 0;
      int negative = 0;
      pa_stream_get_latency(s, &latency, &negative);
      if (data && !me->found) {
        const auto* f = static_cast<const float*>(data);
        const size_t n = bytes / sizeof(float);
        for (size_t i = 0; i < n; ++i)
          if (std::fabs(f[i]) > 0.2f) {
            // The newest sample of the read was at the monitor `latency` ago.
            const double newest = now - (negative ? 0.0 : latency / 1e6);
            // Counts back from the newest sample: a loud sample at index 0 of 240 was 240 / 48000
            // s, or 5 ms, before it.
            me->onsetAt = newest - static_cast<double>(n - i) / 48000.0;
            me->found = true;
            break;
          }
      }
      pa_stream_drop(s);
    }
  }
  pa_threaded_mainloop* loop;
  pa_context* context;
  pa_stream* stream;
};

// One monitor for the whole binary. Its low-latency request also brings the
// null sink down from the 2 s blocks it renders while idle on PulseAudio;
// the first such block is waited out once.
MonitorOnset* g_monitor = nullptr;

// GoogleTest owns the environment and runs SetUp before the first test. The monitor is made there
// and not in a static initializer.
class MonitorEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_monitor = new MonitorOnset;
    std::this_thread::sleep_for(std::chrono::milliseconds(2200));
  }
  void TearDown() override {
    delete g_monitor;
    g_monitor = nullptr;
  }
};
// The variable exists only so that the registration runs during static initialization, before the
// tests start.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new MonitorEnvironment);

TEST(Movie, PlayMovesStopKeepsAndTheEndComesOnce) {
  const std::string path = makeFile("tone.mp3", "0.3*sin(2*PI*440*t)", 1.5);
  ASSERT_FALSE(path.empty());
  MainQueue main;
  int ended = 0;
  std::string error;
  auto movie = earmark::Movie::movieWithFile(path, main.poster(),
                                             {[&] { ++ended; }, nullptr, nullptr}, &error);
  ASSERT_TRUE(movie) << error;
  EXPECT_NEAR(static_cast<double>(movie->duration().milliseconds()), 1500, 60);
  EXPECT_EQ(movie->rate(), 0.0f);
  movie->play();
  EXPECT_EQ(movie->rate(), 1.0f);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const int64_t at = movie->currentTime().milliseconds();
  EXPECT_GT(at, 250);
  EXPECT_LT(at, 650);
  movie->stop();
  const int64_t kept = movie->currentTime().milliseconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(movie->currentTime().milliseconds(), kept);
  EXPECT_EQ(movie->rate(), 0.0f);
  main.pump();
  EXPECT_EQ(ended, 0);  // a stop is no end
  movie->setCurrentTime(earmark::MovieTime::fromMilliseconds(1000));
  EXPECT_EQ(movie->currentTime().milliseconds(), 1000);
  movie->play();
  const auto t0 = Clock::now();
  pumpUntilEnded(main, ended, 5);
  EXPECT_EQ(ended, 1);
  EXPECT_LT(secondsSince(t0), 1.5);
  EXPECT_EQ(movie->rate(), 0.0f);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  main.pump();
  EXPECT_EQ(ended, 1);
}

TEST(Movie, TimeIsTheAudiblePosition) {
  // Silence, then a tone from 1 s on.
  const std::string path = makeFile("onset.mp3", "if(gte(t\\,1)\\,0.5*sin(2*PI*440*t)\\,0)", 3.0);
  ASSERT_FALSE(path.empty());
  MonitorOnset& monitor = *g_monitor;
  ASSERT_TRUE(monitor.ready);
  // Forgets any sound heard in an earlier test; the silent first second of this file then makes
  // its tone the first loud sample.
  monitor.found = false;
  MainQueue main;
  std::string error;
  auto movie = earmark::Movie::movieWithFile(path, main.poster(), {}, &error);
  ASSERT_TRUE(movie) << error;
  movie->play();
  std::vector<std::pair<double, double>> samples;  // (seconds since t0, position in s)
  const auto start = Clock::now();
  while (secondsSince(start) < 2.6) {
    // Positions are stamped from the monitor's own t0, so they share a time axis with onsetAt.
    samples.emplace_back(secondsSince(monitor.t0), movie->currentTime().milliseconds() / 1000.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(monitor.found);
  const double onset = monitor.onsetAt;
  // Once the tone is heard, the position runs with the clock from 1 s.
  double worst = 0;
  int compared = 0;
  for (auto [when, position] : samples) {
    // Leaves out the moments around the onset and those near the end of sampling. Example: with
    // the tone heard at 1.2 s, a sample taken at 1.7 s should show position 1.5 s.
    if (when < onset + 0.05 || when > onset + 1.4) continue;
    const double expected = 1.0 + (when - onset);
    worst = std::max(worst, std::fabs(position - expected));
    ++compared;
  }
  // Keeps the check on `worst` from passing with hardly any samples: 1.35 s at 10 ms steps offers
  // about 135.
  EXPECT_GT(compared, 50);
  EXPECT_LT(worst, 0.100) << "worst distance from the audible position, s";
  RecordProperty("worst_ms", static_cast<int>(worst * 1000));
  std::printf("worst distance from the audible position: %.1f ms\n", worst * 1000);
}

TEST(Movie, ACutShortFileEndsWhereItsAudioEnds) {
  // 20 s of MP3 whose header tells 20 s, cut to its first 30 KB (about 1.9 s).
  const std::string path = makeFile("cut.mp3", "0.3*sin(2*PI*440*t)", 20.0);
  ASSERT_FALSE(path.empty());
  std::filesystem::resize_file(path, 30000);
  MainQueue main;
  int ended = 0;
  std::string error;
  auto movie = earmark::Movie::movieWithFile(path, main.poster(),
                                             {[&] { ++ended; }, nullptr, nullptr}, &error);
  ASSERT_TRUE(movie) << error;
  EXPECT_GT(movie->duration().milliseconds(), 19000) << "what the header declares";
  movie->play();
  pumpUntilEnded(main, ended, 6);
  ASSERT_EQ(ended, 1);
  const int64_t length = movie->duration().milliseconds();
  EXPECT_GT(length, 1500);
  EXPECT_LT(length, 2200);
  EXPECT_EQ(movie->currentTime().milliseconds(), length) << "the end is where the audio ends";

  // A length found elsewhere (the waveform scan) bounds the player at once.
  auto other = earmark::Movie::movieWithFile(path, main.poster(), {}, &error);
  ASSERT_TRUE(other) << error;
  other->setDuration(earmark::MovieTime::fromMilliseconds(length));
  EXPECT_EQ(other->duration().milliseconds(), length);
  other->setCurrentTime(earmark::MovieTime::fromMilliseconds(10000));
  EXPECT_EQ(other->currentTime().milliseconds(), length);
}

// /dev/zero exists and can be read without end but holds no media, so being able to open a path is
// not enough to get a movie.
TEST(Movie, NoFileNoMovie) {
  MainQueue main;
  std::string error;
  EXPECT_FALSE(earmark::Movie::movieWithFile("/nonexistent.mp3", main.poster(), {}, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(earmark::Movie::movieWithFile("/dev/zero", main.poster(), {}, &error));
}

}  // namespace
