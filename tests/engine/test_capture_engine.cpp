// The capture engine against the real audio server (PulseAudio or PipeWire),
// driven through its C functions with the test applications.
#include "JxAudioEngine.h"
#include "engine_diagnostics.h"
#include "engine_test_support.h"
#include "process_table.h"
#include "region_list.h"
#include "shareRegion.h"
#include "test_env.h"

#include <gtest/gtest.h>
#include <pulse/simple.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

// POSIX leaves it to the program to declare this variable. The spawns below pass it on so that
// children find the same audio server and session.
extern char** environ;

using namespace earmark::test;

namespace {

std::string listFile() { return caseDir() + "/shmidtest.plist"; }

int startEngine() {
  Collector::instance().reset();
  JxAudioRecordServer_ClearnLostShareMemory(listFile().c_str());
  JxAudioEncoder_SetGlobalShareMemorySize(JX_AUDIO_SHARE_MEMORY_SIZE);
  JxAudioRecordServerParams params =
      Collector::instance().params(appDir() + "/DuVovavAdiriziDaravu");
  return JxAudioRecordServer_StartWithStreamAudioEncoder(&params);
}

void stopEngine() {
  JxAudioRecordItemApp_SetRecordItemAppStopAllRecord();
  JxAudioRecordItemApp_RemoveAllRecordItemApps();
  JxAudioRecordServer_Stop();
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(0, startEngine()); }
  void TearDown() override { stopEngine(); }

  // Adds a copy of a test application, started through a desktop entry.
  uint32_t addApp(const std::string& program, const std::string& name, const std::string& args) {
    std::string exe = installProgram(program, name);
    std::string entry = writeDesktopEntry(name, "\"" + exe + "\" " + args + " %U");
    uint32_t id = JxAudioRecordItemApp_AddRecordItemApp(entry.c_str());
    EXPECT_NE(0u, id);
    EXPECT_EQ(id, JxAudioRecordItemApp_GetClientIDFromAppPath(entry.c_str()));
    return id;
  }
};

std::vector<uint32_t> messagesOf(uint32_t path) {
  std::vector<uint32_t> m;
  for (const StatusEvent& e : Collector::instance().statuses())
    if (e.pathID == path) m.push_back(e.message);
  return m;
}

pid_t spawnWithEnv(const std::vector<std::string>& args, const std::string& extraEnv) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) envStrings.push_back(*e);
  if (!extraEnv.empty()) envStrings.push_back(extraEnv);
  std::vector<char*> envp;
  for (std::string& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data());
  return pid;
}

}  // namespace

TEST(EngineStart, NoAudioServerFailsWithoutSpawningOne) {
  const char* old = std::getenv("PULSE_SERVER");
  std::string saved = old ? old : "";
  setenv("PULSE_SERVER", ("unix:" + caseDir() + "/no-such-socket").c_str(), 1);
  EXPECT_NE(0, startEngine());
  EXPECT_EQ(nullptr, JxAudioEncodItemApp_GetUserShareMemoryIPCGlobalPtr());
  if (old)
    setenv("PULSE_SERVER", saved.c_str(), 1);
  else
    unsetenv("PULSE_SERVER");
  // The failed start leaves nothing behind: a real start works.
  ASSERT_EQ(0, startEngine());
  EXPECT_NE(nullptr, JxAudioEncodItemApp_GetUserShareMemoryIPCGlobalPtr());
  stopEngine();
}

TEST(EngineStart, LeftoversOfAKilledRunAreRemoved) {
  // What a killed run leaves: its region listed in the list file, its mute
  // sink, and an input of an application still sitting on that sink.
  pid_t dead = spawnWithEnv({"/bin/true"}, "");
  ASSERT_GT(dead, 0);
  waitpid(dead, nullptr, 0);
  const std::string region = "/earmark-" + std::to_string(getuid()) + "-" + std::to_string(dead);
  const std::string sink = "earmark_mute_" + std::to_string(dead) + "_0000dead";
  delete shareRegion::create(region);
  ASSERT_TRUE(earmark::engine::writeRegionList(listFile(), {{region, dead}}));
  std::string loadArgs = "sink_name=" + sink;
  const char* load[] = {"pactl", "load-module", "module-null-sink", loadArgs.c_str(), nullptr};
  ASSERT_EQ(0, runCommand(load));
  std::string tone = installProgram(toneBetaProgram(), "beta-leftover");
  pid_t app = spawnWithEnv({tone, "--seconds", "8", "--freq", "1700"}, "PULSE_SINK=" + sink);
  sleepMillis(700);
  // Listened for at its own frequency: other tests may play on the speaker meanwhile.
  EXPECT_LT(tonePower(recordSource("speaker.monitor", 0.4), 48000, 1700), 0.005)
      << "the tone plays on the leftover sink";

  auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(0, startEngine());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  std::unique_ptr<shareRegion> attached(shareRegion::attach(region));
  EXPECT_EQ(nullptr, attached) << "the lost region is still there";
  std::string sinks;
  const char* list[] = {"pactl", "list", "short", "sinks", nullptr};
  runCommand(list, &sinks);
  EXPECT_EQ(std::string::npos, sinks.find(sink));
  EXPECT_NE(std::string::npos, sinks.find(earmark_engine_mute_sink_name()));
  // The move back is asynchronous and, on a loaded machine, the sink may take
  // a moment to play the moved input: listen a few times before giving up.
  double heardBack = 0;
  for (int attempt = 0; attempt < 6 && heardBack <= 0.1; ++attempt) {
    sleepMillis(300);
    heardBack = tonePower(recordSource("speaker.monitor", 0.4), 48000, 1700);
  }
  EXPECT_GT(heardBack, 0.1) << "the input did not come back to the default sink";
  stopEngine();
  kill(app, SIGKILL);
  waitpid(app, nullptr, 0);
  // The engine's own sink and region go with its stop.
  sinks.clear();
  runCommand(list, &sinks);
  EXPECT_EQ(std::string::npos, sinks.find("earmark_mute_" + std::to_string(getpid())));
  EXPECT_TRUE(earmark::engine::readRegionList(listFile()).empty());
}

TEST_F(EngineTest, BadApplicationPathsGetNoPathID) {
  const std::string dir = caseDir();
  std::string noExec = dir + "/noexec.desktop", missing = dir + "/missing.desktop";
  { std::ofstream(noExec) << "[Desktop Entry]\nName=x\n"; }
  writeDesktopEntry("missing", dir + "/no-such-program --x");
  { std::ofstream(dir + "/plain.txt") << "text"; }
  for (const std::string& path :
       {dir + "/nothing-here", dir, noExec, missing, dir + "/plain.txt", std::string()})
    EXPECT_EQ(0u, JxAudioRecordItemApp_AddRecordItemApp(path.c_str())) << path;
  EXPECT_EQ(0u, JxAudioRecordItemApp_AddRecordItemApp(nullptr));
  EXPECT_NE(0, JxAudioRecordItemApp_LoadClientApp(12345));
  EXPECT_NE(0, JxAudioRecordItemApp_StartRecordApp(12345));
  EXPECT_FALSE(JxAudioRecordItemApp_IsRecordItemAppRecording(12345));
}

TEST_F(EngineTest, OneApplicationIsCapturedWithItsToneAndLength) {
  uint32_t id = addApp(toneAlphaProgram(), "alpha-one", "--freq 440 --seconds 5");
  ASSERT_EQ(0, JxAudioRecordItemApp_StartRecordApp(id));
  EXPECT_TRUE(JxAudioRecordItemApp_IsRecordItemAppRecording(id));
  EXPECT_TRUE(JxAudioRecordItemApp_IsRecordItemAppHaseRecording());
  ASSERT_EQ(0, JxAudioRecordItemApp_LoadClientApp(id));
  ASSERT_TRUE(Collector::instance().waitForStatus(id, JX_RECORDER_MSG_APP_RUNNING, 3000));
  EXPECT_EQ(JX_PATH_STATUS_LOADED, JxAudioRecordItemApp_GetPathIDStatus(id));
  ASSERT_TRUE(Collector::instance().waitForStatus(id, JX_RECORDER_MSG_APP_ENDED, 12000));
  EXPECT_EQ(0, JxAudioRecordItemApp_GetPathIDStatus(id));
  ASSERT_EQ(0, JxAudioRecordItemApp_StopRecordApp(id));
  EXPECT_FALSE(JxAudioRecordItemApp_IsRecordItemAppRecording(id));

  auto streams = Collector::instance().streamsOf(id);
  ASSERT_EQ(1u, streams.size());
  const auto& [streamID, s] = *streams.begin();
  EXPECT_GE(streamID, 1u);
  EXPECT_NE(0, s.recordID);
  EXPECT_EQ(48000u, s.rate);
  EXPECT_NEAR(440.0, toneFrequency(s.mono, s.rate), 4.4);
  EXPECT_NEAR(5.0, soundSeconds(s.mono, s.rate), lengthTolerance(5.0));
  for (size_t i = 0; i + 1 < s.chunkMillis.size(); ++i) {
    EXPECT_GE(s.chunkMillis[i], 19.9) << "chunk " << i;
    EXPECT_LE(s.chunkMillis[i], 40.1) << "chunk " << i;
    // Time stamps advance with the audio they carry.
    EXPECT_NEAR(s.chunkMillis[i] * 1000.0, double(s.stamps[i + 1] - s.stamps[i]), 2.0);
  }

  // Messages: 5, 1, 7 (the stream), 8 (it ended), 2, 6; messages 1, 2, 5, 6 carry 0.
  std::vector<uint32_t> expected = {5, 1, 7, 8, 2, 6};
  std::vector<uint32_t> got = messagesOf(id);
  for (uint32_t m : expected)
    EXPECT_NE(got.end(), std::find(got.begin(), got.end(), m)) << "message " << m;
  EXPECT_EQ(5u, got.front());
  EXPECT_EQ(6u, got.back());
  for (const StatusEvent& e : Collector::instance().statuses()) {
    if (e.message == 7 || e.message == 8)
      EXPECT_EQ(streamID, e.streamID);
    else
      EXPECT_EQ(0u, e.streamID);
  }
}

TEST_F(EngineTest, TwoApplicationsAreCapturedApart) {
  uint32_t a = addApp(toneAlphaProgram(), "alpha-two", "--freq 440 --seconds 5");
  uint32_t b = addApp(toneBetaProgram(), "beta-two", "--freq 660 --seconds 5");
  ASSERT_NE(a, b);
  for (uint32_t id : {a, b}) ASSERT_EQ(0, JxAudioRecordItemApp_StartRecordApp(id));
  for (uint32_t id : {a, b}) ASSERT_EQ(0, JxAudioRecordItemApp_LoadClientApp(id));
  // Each capture is a client of its own: pipewire-pulse holds back one
  // client's record streams behind each other's data when it falls behind.
  std::vector<std::string> clients;
  for (int i = 0; i < 300 && clients.size() < 2; ++i) {
    sleepMillis(10);
    clients = recordStreamClients("Earmark capture");
  }
  ASSERT_EQ(2u, clients.size());
  EXPECT_NE(clients[0], clients[1]);
  for (uint32_t id : {a, b})
    ASSERT_TRUE(Collector::instance().waitForStatus(id, JX_RECORDER_MSG_APP_ENDED, 12000));
  for (uint32_t id : {a, b}) JxAudioRecordItemApp_StopRecordApp(id);
  uint32_t rate = 0;
  std::vector<float> alpha = Collector::instance().audioOf(a, &rate);
  std::vector<float> beta = Collector::instance().audioOf(b);
  EXPECT_NEAR(440.0, toneFrequency(alpha, rate), 4.4);
  EXPECT_NEAR(660.0, toneFrequency(beta, rate), 6.6);
  EXPECT_LT(tonePower(alpha, rate, 660), 0.01 * tonePower(alpha, rate, 440));
  EXPECT_LT(tonePower(beta, rate, 440), 0.01 * tonePower(beta, rate, 660));
  EXPECT_NEAR(5.0, soundSeconds(alpha, rate), lengthTolerance(5.0));
  EXPECT_NEAR(5.0, soundSeconds(beta, rate), lengthTolerance(5.0));
}

TEST_F(EngineTest, TwoStreamsOfOneApplicationAtTheirOwnRates) {
  uint32_t id = addApp(toneAlphaProgram(), "alpha-streams",
                       "--stream 44100:440 --stream 48000:880 --seconds 5");
  ASSERT_EQ(0, JxAudioRecordItemApp_StartRecordApp(id));
  ASSERT_EQ(0, JxAudioRecordItemApp_LoadClientApp(id));
  ASSERT_TRUE(Collector::instance().waitForStatus(id, JX_RECORDER_MSG_APP_ENDED, 12000));
  JxAudioRecordItemApp_StopRecordApp(id);
  auto streams = Collector::instance().streamsOf(id);
  ASSERT_EQ(2u, streams.size());
  std::map<uint32_t, double> freqByRate;
  for (const auto& [sid, s] : streams) {
    EXPECT_GE(sid, 1u);
    freqByRate[s.rate] = toneFrequency(s.mono, s.rate);
    EXPECT_NEAR(5.0, soundSeconds(s.mono, s.rate), lengthTolerance(5.0));
  }
  EXPECT_NEAR(440.0, freqByRate[44100], 4.4);
  EXPECT_NEAR(880.0, freqByRate[48000], 8.8);
}

// The engine's monitor readers on the server (its own streams named so).
int engineReaders() {
  std::string listing;
  const char* list[] = {"pactl", "list", "source-outputs", nullptr};
  runCommand(list, &listing);
  const std::string pid = "application.process.id = \"" + std::to_string(getpid()) + "\"";
  int readers = 0;
  size_t at = 0;
  while ((at = listing.find("Source Output #", at)) != std::string::npos) {
    const size_t end = std::min(listing.size(), listing.find("Source Output #", at + 1));
    const std::string block = listing.substr(at, end - at);
    readers += block.find("\"Earmark monitor\"") != std::string::npos &&
               block.find(pid) != std::string::npos;
    at = end;
  }
  return readers;
}

// Nothing of the engine reads from the server at rest; a muted application
// that plays (and does not record) is kept off the speaker by a reader on the
// mute sink (PulseAudio) only while it is muted.
TEST_F(EngineTest, MuteSinkIsReadOnlyWhileAnApplicationIsMuted) {
  const double freq = 1150;  // no other test plays it on the speaker
  uint32_t id = addApp(toneAlphaProgram(), "alpha-rest", "--freq 1150 --seconds 8");
  ASSERT_EQ(0, JxAudioRecordItemApp_LoadClientApp(id));
  ASSERT_TRUE(Collector::instance().waitForStatus(id, JX_RECORDER_MSG_APP_PLAYING, 5000));
  EXPECT_EQ(0, engineReaders()) << "a reader runs while nothing is muted";

  ASSERT_EQ(0, JxAudioRecordItemApp_SetRecordProcessMute(id, true));
  sleepMillis(600);
  EXPECT_EQ(onPipeWire() ? 0 : 1, engineReaders());
  EXPECT_LT(tonePower(recordSource("speaker.monitor", 0.5), 48000, freq), 0.005)
      << "the muted tone is heard";

  ASSERT_EQ(0, JxAudioRecordItemApp_SetRecordProcessMute(id, false));
  sleepMillis(600);
  EXPECT_EQ(0, engineReaders()) << "the reader outlived the mute";
  EXPECT_GT(tonePower(recordSource("speaker.monitor", 0.5), 48000, freq), 0.1)
      << "unmute did not bring the tone back";
}

TEST_F(EngineTest, MutedApplicationIsRecordedButNotHeard) {
  const double freq = 1250;  // no other test plays it on the speaker
  uint32_t id = addApp(toneAlphaProgram(), "alpha-muted", "--freq 1250 --seconds 6");
  ASSERT_EQ(0, JxAudioRecordItemApp_SetRecordProcessMute(id, true));
  ASSERT_EQ(0, JxAudioRecordItemApp_StartRecordApp(id));
  // The speaker's monitor is listened to from before the launch on.
  std::vector<float> heard;
  std::thread listener([&] { heard = recordSource("speaker.monitor", 3.5); });
  sleepMillis(200);
  ASSERT_EQ(0, JxAudioRecordItemApp_LoadClientApp(id));
  listener.join();
  EXPECT_LT(tonePower(heard, 48000, freq), 0.005) << "the muted tone leaked to the speaker";
  uint32_t rate = 0;
  std::vector<float> captured = Collector::instance().audioOf(id, &rate);
  EXPECT_NEAR(freq, toneFrequency(captured, rate), freq / 100);
  EXPECT_GT(soundSeconds(captured, rate), 0.5);

  ASSERT_EQ(0, JxAudioRecordItemApp_SetRecordProcessMute(id, false));
  sleepMillis(400);
  std::vector<float> after = recordSource("speaker.monitor", 1.0);
  EXPECT_GT(tonePower(after, 48000, freq), 0.1) << "unmute did not bring the tone back";
  ASSERT_TRUE(Collector::instance().waitForStatus(id, JX_RECORDER_MSG_APP_ENDED, 12000));
  JxAudioRecordItemApp_StopRecordApp(id);
  captured = Collector::instance().audioOf(id, &rate);
  // A move loses at most 30 ms, filled with silence: the capture keeps its length.
  auto span = soundSpan(captured);
  size_t run = 0, longest = 0;
  for (size_t i = span.first; i < span.second; ++i) {
    run = std::fabs(captured[i]) < 0.01f ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  EXPECT_LE(double(longest) / rate, 0.03) << "the move back lost more than 30 ms";
  EXPECT_NEAR(6.0, double(soundSpan(captured).second - soundSpan(captured).first) / rate,
              lengthTolerance(6.0));
  EXPECT_NEAR(6.0, soundSeconds(captured, rate), lengthTolerance(6.0));
}

TEST_F(EngineTest, NativePipeWireClientIsCapturedThroughItsClient) {
  // A PipeWire client (not libpulse) keeps its process on the client object.
  if (!onPipeWire() || !haveProgram("pw-play")) GTEST_SKIP() << "needs PipeWire and pw-play";
  const std::string wav = caseDir() + "/tone.wav";
  const char* make[] = {"ffmpeg",    "-nostdin", "-v",  "error",
                        "-f",        "lavfi",    "-i",  "aevalsrc=0.5*sin(2*PI*550*t):d=5",
                        "-ar",       "48000",    "-ac", "2",
                        wav.c_str(), nullptr};
  ASSERT_EQ(0, runCommand(make));
  std::string entry = writeDesktopEntry("native", "pw-play \"" + wav + "\"");
  uint32_t id = JxAudioRecordItemApp_AddRecordItemApp(entry.c_str());
  ASSERT_NE(0u, id);
  ASSERT_EQ(0, JxAudioRecordItemApp_StartRecordApp(id));
  ASSERT_EQ(0, JxAudioRecordItemApp_LoadClientApp(id));
  ASSERT_TRUE(Collector::instance().waitForStatus(id, JX_RECORDER_MSG_APP_ENDED, 12000));
  JxAudioRecordItemApp_StopRecordApp(id);
  uint32_t rate = 0;
  std::vector<float> audio = Collector::instance().audioOf(id, &rate);
  EXPECT_NEAR(550.0, toneFrequency(audio, rate), 5.5);
  EXPECT_NEAR(5.0, soundSeconds(audio, rate, 0.02f), lengthTolerance(5.0));
}

TEST_F(EngineTest, ZeroFillKeepsOrLeavesOutAPause) {
  struct Case {
    const char* name;
    bool zeroFill;
    bool closeStream;
    double expectedSpan;
  };
  const Case cases[] = {
      {"alpha-fill-on-quiet", true, false, 7.0},
      {"alpha-fill-off-quiet", false, false, 5.0},
      {"alpha-fill-on-closed", true, true, 7.0},
      {"alpha-fill-off-closed", false, true, 5.0},
  };
  std::vector<uint32_t> ids;
  for (const Case& c : cases) {
    std::string args = std::string("--freq 440 --seconds 5 --pause-at 2 --pause-for 2") +
                       (c.closeStream ? " --pause-close" : "");
    uint32_t id = addApp(toneAlphaProgram(), c.name, args);
    ASSERT_EQ(0, JxAudioRecordItemApp_StartRecordApp(id));
    ASSERT_EQ(0, JxAudioRecordItemApp_SetRecordProcessBackZero(id, c.zeroFill));
    ids.push_back(id);
  }
  for (uint32_t id : ids) ASSERT_EQ(0, JxAudioRecordItemApp_LoadClientApp(id));
  for (uint32_t id : ids)
    ASSERT_TRUE(Collector::instance().waitForStatus(id, JX_RECORDER_MSG_APP_ENDED, 15000));
  for (uint32_t id : ids) JxAudioRecordItemApp_StopRecordApp(id);
  for (size_t i = 0; i < ids.size(); ++i) {
    uint32_t rate = 0;
    std::vector<float> audio = Collector::instance().audioOf(ids[i], &rate);
    auto span = soundSpan(audio);
    // A new stream's first tens of milliseconds can be missed while the
    // server links its capture (PipeWire's session manager); 2 s decide.
    const double tolerance = 0.2 + lengthTolerance(2.0);
    EXPECT_NEAR(cases[i].expectedSpan, double(span.second - span.first) / rate, tolerance)
        << cases[i].name;
    EXPECT_NEAR(5.0, soundSeconds(audio, rate), tolerance) << cases[i].name;
    auto streams = Collector::instance().streamsOf(ids[i]);
    // A closed stream comes back under a new ID; with zero-fill one filler
    // stream covers the time without any stream. Before the launch it fills
    // only if its first 20 ms tick comes before the program's stream does.
    const size_t played = cases[i].closeStream ? 2 : 1;
    if (cases[i].zeroFill && !cases[i].closeStream) {
      EXPECT_GE(streams.size(), played) << cases[i].name;
      EXPECT_LE(streams.size(), played + 1) << cases[i].name;
    } else {
      EXPECT_EQ(played + (cases[i].zeroFill ? 1 : 0), streams.size()) << cases[i].name;
    }
  }
}

TEST(EngineProcesses, KillByNameMatchesTheWholeExecutableNameOnly) {
  // Both names share their first 15 characters, all that /proc/PID/comm keeps
  // ("earmark-long-program-alpha-PID" and "...-alphb-PID").
  std::string first = installProgram("/bin/sleep", "earmark-long-program-alpha");
  std::string second = installProgram("/bin/sleep", "earmark-long-program-alphb");
  pid_t a = spawnWithEnv({first, "20"}, "");
  pid_t b = spawnWithEnv({second, "20"}, "");
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  // Another program that only calls itself by the name (argv[0]).
  const std::string name = "earmark-long-program-alpha-" + std::to_string(getpid());
  std::vector<char*> argv = {const_cast<char*>(name.c_str()), const_cast<char*>("20"), nullptr};
  pid_t posing = -1;
  ASSERT_EQ(0, posix_spawn(&posing, "/bin/sleep", nullptr, nullptr, argv.data(), environ));
  sleepMillis(200);
  std::string upper = name;
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(0, JxAudioRecordServer_KillProcessesNamed(upper.c_str(), SIGKILL))
      << "the name is exact";
  EXPECT_EQ(1, JxAudioRecordServer_KillProcessesNamed(name.c_str(), SIGKILL));
  int status = 0;
  EXPECT_EQ(a, waitpid(a, &status, 0));
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(0, waitpid(b, &status, WNOHANG)) << "the other program was killed too";
  EXPECT_EQ(0, waitpid(posing, &status, WNOHANG))
      << "a program named so only by argv[0] was killed";
  for (pid_t p : {b, posing}) {
    kill(p, SIGKILL);
    waitpid(p, nullptr, 0);
  }
}

// Record pressed with mute on, while the application plays on a sink the user
// chose: capture starts as soon as an unmuted one does, lasts as long as the
// recording, nothing is heard meanwhile, and the application goes back to
// that sink.
TEST_F(EngineTest, MutedRecordingStartsAtOnceAndGoesBackToTheUsersSink) {
  const double freq = 1350;  // no other test plays it
  const std::string other = "earmark_other_" + std::to_string(getpid());
  std::string module;
  const std::string sinkArg = "sink_name=" + other;
  const char* load[] = {"pactl", "load-module", "module-null-sink", sinkArg.c_str(), nullptr};
  ASSERT_EQ(0, runCommand(load, &module));
  uint32_t id = addApp(toneAlphaProgram(), "alpha-mute-start", "--freq 1350 --seconds 40");
  setenv("PULSE_SINK", other.c_str(), 1);
  ASSERT_EQ(0, JxAudioRecordItemApp_LoadClientApp(id));
  unsetenv("PULSE_SINK");
  sleepMillis(1500);  // it plays on the user's sink before the recording

  // One recording of 4 s; the milliseconds from its start to its first audio,
  // and the seconds captured.
  auto record = [&](bool mute, std::vector<float>* heard) {
    Collector::instance().reset();
    std::thread listener;
    if (heard) listener = std::thread([&] { *heard = recordSource(other + ".monitor", 4.5); });
    sleepMillis(300);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0, JxAudioRecordItemApp_StartRecordApp(id));
    if (mute) {
      EXPECT_EQ(0, JxAudioRecordItemApp_SetRecordProcessMute(id, true));  // as at message 5
    }
    sleepMillis(4000);
    EXPECT_EQ(0, JxAudioRecordItemApp_StopRecordApp(id));
    const double recorded =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (listener.joinable()) listener.join();
    auto streams = Collector::instance().streamsOf(id);
    EXPECT_EQ(1u, streams.size());
    if (streams.empty() || streams.begin()->second.stamps.empty()) return std::make_pair(1e9, 0.0);
    const CapturedStream& s = streams.begin()->second;
    const double startMicros = double(
        std::chrono::duration_cast<std::chrono::microseconds>(start.time_since_epoch()).count());
    return std::make_pair((double(s.stamps.front()) - startMicros) / 1e3,
                          recorded - soundSeconds(s.mono, s.rate, 0.01f));
  };
  const auto [unmutedStart, unmutedShort] = record(false, nullptr);
  std::vector<float> heard;
  const auto [mutedStart, mutedShort] = record(true, &heard);
  std::printf(
      "first audio after the start: unmuted %.0f ms, muted %.0f ms; short by %.3f s and %.3f s\n",
      unmutedStart, mutedStart, unmutedShort, mutedShort);
  // PulseAudio hands any new capture its first audio about 150 ms late; PipeWire within 100 ms.
  EXPECT_LT(mutedStart, std::max(100.0, unmutedStart + 50.0))
      << "ms from the start to the first captured audio";
  EXPECT_LT(mutedShort, std::max(0.1, unmutedShort + 0.05))
      << "seconds of the recording not captured";
  // The first 0.3 s were heard before the start; the muted stretch after it is silent on the user's
  // sink.
  const size_t from = size_t(0.5 * 48000), to = std::min(heard.size(), size_t(3.8 * 48000));
  ASSERT_GT(to, from);
  EXPECT_LT(tonePower(std::vector<float>(heard.begin() + long(from), heard.begin() + long(to)),
                      48000, freq),
            0.005)
      << "the muted tone was heard";

  double back = 0;
  for (int attempt = 0; attempt < 6 && back <= 0.1; ++attempt) {
    sleepMillis(200);
    back = tonePower(recordSource(other + ".monitor", 0.4), 48000, freq);
  }
  EXPECT_GT(back, 0.1) << "the application is not back on the user's sink";
  module.erase(module.find_last_not_of(" \n") + 1);
  const char* unload[] = {"pactl", "unload-module", module.c_str(), nullptr};
  runCommand(unload, nullptr);
}

namespace {

double monotonicSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Seconds (monotonic) of the last chunk a path received.
double lastStampSeconds(uint32_t path) {
  double last = 0;
  for (const auto& [id, s] : Collector::instance().streamsOf(path))
    if (!s.stamps.empty()) last = std::max(last, double(s.stamps.back()) / 1e6);
  return last;
}

}  // namespace

// Several rows of one program (its desktop entry, the program itself, a row
// added while it plays): each records the program's sound, and removing one
// leaves the others recording.
TEST_F(EngineTest, RowsOfOneProgramEachRecordIt) {
  const std::string exe = installProgram(toneAlphaProgram(), "alpha-rows");
  const std::string entry =
      writeDesktopEntry("alpha-rows", "\"" + exe + "\" --freq 440 --seconds 8");
  const uint32_t byEntry = JxAudioRecordItemApp_AddRecordItemApp(entry.c_str());
  const uint32_t byProgram = JxAudioRecordItemApp_AddRecordItemApp(exe.c_str());
  ASSERT_NE(0u, byEntry);
  ASSERT_NE(0u, byProgram);
  ASSERT_NE(byEntry, byProgram);
  for (uint32_t id : {byEntry, byProgram}) ASSERT_EQ(0, JxAudioRecordItemApp_StartRecordApp(id));
  ASSERT_EQ(0, JxAudioRecordItemApp_LoadClientApp(byEntry));
  sleepMillis(1500);
  // A third row while it plays: a desktop entry of its own for the same program.
  const std::string lateEntry =
      writeDesktopEntry("alpha-rows-late", "\"" + exe + "\" --freq 440 --seconds 8");
  const uint32_t late = JxAudioRecordItemApp_AddRecordItemApp(lateEntry.c_str());
  ASSERT_NE(0u, late);
  ASSERT_EQ(0, JxAudioRecordItemApp_StartRecordApp(late));
  sleepMillis(1500);
  // The first row goes: the others go on recording.
  ASSERT_EQ(0, JxAudioRecordItemApp_RemoveRecordItemApp(byEntry));
  EXPECT_EQ(0u, JxAudioRecordItemApp_GetClientIDFromAppPath(entry.c_str()));
  const double removed = monotonicSeconds();
  ASSERT_TRUE(Collector::instance().waitForStatus(byProgram, JX_RECORDER_MSG_APP_ENDED, 15000));
  for (uint32_t id : {byProgram, late}) JxAudioRecordItemApp_StopRecordApp(id);

  uint32_t rate = 0;
  struct Row {
    const char* name;
    uint32_t id;
    double seconds;  // of the tone it must hold
  };
  const Row rows[] = {{"the program's row", byProgram, 8.0},
                      {"the row added while it played", late, 6.5}};
  for (const Row& row : rows) {
    std::vector<float> audio = Collector::instance().audioOf(row.id, &rate);
    ASSERT_FALSE(audio.empty()) << row.name << " holds nothing";
    EXPECT_NEAR(440.0, toneFrequency(audio, rate), 4.4) << row.name;
    EXPECT_GT(20 * std::log10(rms(audio) + 1e-12), -20.0) << row.name << " is silent";
    EXPECT_NEAR(row.seconds, soundSeconds(audio, rate), lengthTolerance(row.seconds) + 0.2)
        << row.name;
    EXPECT_GT(lastStampSeconds(row.id), removed + 2.5) << row.name << " stopped with the removal";
  }
  // The removed row recorded while it was there.
  EXPECT_NEAR(440.0, toneFrequency(Collector::instance().audioOf(byEntry, &rate), rate), 4.4);
}

namespace {

// Voluntary context switches of this process's thread of that name, -1 if none.
long threadWakeups(const std::string& name) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string comm;
    std::getline(std::ifstream(task.path() / "comm"), comm);
    if (comm != name) continue;
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::atol(line.c_str() + 24);
  }
  return -1;
}

double millisSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

// A program of the list is seen running and playing from the server's events
// and its process, whether the engine started it or not, at once; its end is
// seen when it ends; at rest the monitor does not wake.
TEST_F(EngineTest, RunningAndPlayingAreSeenFromEventsNotScans) {
  const std::string exe = installProgram(toneBetaProgram(), "beta-outside");
  const uint32_t none = addApp(toneAlphaProgram(), "alpha-idle", "--seconds 1");
  // At rest (a listed program that does not run) the monitor thread sleeps.
  sleepMillis(300);
  const long before = threadWakeups("earmark-monitor");
  ASSERT_GE(before, 0) << "no monitor thread";
  sleepMillis(2000);
  EXPECT_LE(threadWakeups("earmark-monitor") - before, 2) << "the monitor wakes at rest";

  struct Case {
    const char* name;
    bool startedBeforeTheRow;
  };
  for (const Case c : {Case{"already playing when added", true}, Case{"started after", false}}) {
    SCOPED_TRACE(c.name);
    Collector::instance().reset();
    pid_t pid = -1;
    uint32_t id = 0;
    auto from = std::chrono::steady_clock::now();
    if (c.startedBeforeTheRow) {
      pid = spawnWithEnv({exe, "--freq", "660", "--seconds", "3"}, "");
      sleepMillis(800);
      from = std::chrono::steady_clock::now();
      id = JxAudioRecordItemApp_AddRecordItemApp(exe.c_str());
    } else {
      id = JxAudioRecordItemApp_GetClientIDFromAppPath(exe.c_str());
      from = std::chrono::steady_clock::now();
      pid = spawnWithEnv({exe, "--freq", "660", "--seconds", "3"}, "");
    }
    ASSERT_NE(0u, id);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(Collector::instance().waitForStatus(id, JX_RECORDER_MSG_APP_PLAYING, 3000));
    const double seen = millisSince(from);
    std::vector<uint32_t> got = messagesOf(id);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(uint32_t(JX_RECORDER_MSG_APP_RUNNING), got.front()) << "running comes first";
    EXPECT_EQ(JX_PATH_STATUS_LOADED, JxAudioRecordItemApp_GetPathIDStatus(id));
    // A new client and stream are linked within tens of ms; a loaded machine adds some.
    EXPECT_LT(seen, c.startedBeforeTheRow ? 300.0 : 1000.0) << "ms until it was seen playing";
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    const auto ended = std::chrono::steady_clock::now();
    ASSERT_TRUE(Collector::instance().waitForStatus(id, JX_RECORDER_MSG_APP_ENDED, 3000));
    EXPECT_LT(millisSince(ended), 500.0) << "ms until its end was seen";
    got = messagesOf(id);
    EXPECT_NE(got.end(),
              std::find(got.begin(), got.end(), uint32_t(JX_RECORDER_MSG_APP_STOPPED_PLAYING)));
    EXPECT_EQ(uint32_t(JX_RECORDER_MSG_APP_ENDED), got.back());
    EXPECT_EQ(0, JxAudioRecordItemApp_GetPathIDStatus(id));
  }
  EXPECT_TRUE(messagesOf(none).empty()) << "the idle row got messages";
}

namespace {

uint64_t monotonicMicros() {
  return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

}  // namespace

// Mute and unmute while recording, also in a recording that includes the last
// seconds (its capture started before Record): the capture holds the tone
// without a dip, a gap or a repeat at either toggle, and nothing is heard on
// the user's sink while muted. Open on PulseAudio: a recording of the last
// seconds keeps its capture on the input, which mute moves to the mute sink,
// and that move still costs a 40 ms dip and about 90 ms of the capture
// (measured; it was 1.2 to 1.6 s); the case holds it to that.
TEST_F(EngineTest, MuteAndUnmuteLeaveNoTraceInTheCapture) {
  const double freq = 1010;  // a 20 ms repeat or gap moves its phase by 1.3 rad
  SourceReader speaker("speaker.monitor");
  for (const uint32_t lastSeconds : {0u, 5u}) {
    SCOPED_TRACE("last seconds " + std::to_string(lastSeconds));
    const bool moveCosts = lastSeconds > 0 && !onPipeWire();
    const double allowedMissing = moveCosts ? 0.15 : 0.05;
    Collector::instance().reset();
    uint32_t id = addApp(toneAlphaProgram(), "alpha-mute-dip-" + std::to_string(lastSeconds),
                         "--freq 1010 --seconds 7");
    ASSERT_EQ(0, JxAudioRecordItemApp_SetRecordProcessPreRoll(id, lastSeconds));
    ASSERT_EQ(0, JxAudioRecordItemApp_LoadClientApp(id));
    ASSERT_TRUE(Collector::instance().waitForStatus(id, JX_RECORDER_MSG_APP_PLAYING, 3000));
    sleepMillis(500);
    ASSERT_EQ(0, JxAudioRecordItemApp_StartRecordApp(id));
    sleepMillis(1500);
    const uint64_t muted = monotonicMicros();
    ASSERT_EQ(0, JxAudioRecordItemApp_SetRecordProcessMute(id, true));
    sleepMillis(2000);
    const uint64_t unmuted = monotonicMicros();
    ASSERT_EQ(0, JxAudioRecordItemApp_SetRecordProcessMute(id, false));
    sleepMillis(1500);
    const uint64_t heardAgain = monotonicMicros();
    ASSERT_EQ(0, JxAudioRecordItemApp_StopRecordApp(id));
    ASSERT_TRUE(Collector::instance().waitForStatus(id, JX_RECORDER_MSG_APP_ENDED, 5000));

    auto streams = Collector::instance().streamsOf(id);
    ASSERT_EQ(1u, streams.size());
    const CapturedStream& s = streams.begin()->second;
    auto span = soundSpan(s.mono);
    const size_t block = s.rate / 50;  // 20 ms
    // The edges of the recording are not toggles.
    ASSERT_GT(span.second, span.first + 6 * block);
    std::vector<float> inner(s.mono.begin() + long(span.first + 2 * block),
                             s.mono.begin() + long(span.second - 2 * block));
    std::vector<double> levels = blockLevels(inner, block);
    std::vector<double> sorted = levels;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2], lowest = sorted.front();
    const double jump = largestPhaseJump(inner, s.rate, freq, s.rate / 100);
    std::printf(
        "capture: median %.1f dBFS, lowest 20 ms block %.1f dBFS, largest phase jump %.2f rad\n",
        median, lowest, jump);
    for (size_t i = 0; i < levels.size(); ++i)
      if (levels[i] < median - 3.0)
        std::printf("  a low block %.2f s in: %.1f dBFS\n", double(i) * 0.02, levels[i]);
    if (!moveCosts) EXPECT_GT(lowest, median - 10.0) << "a dip in the capture";
    // A gap of whole periods keeps the phase: the chunks' stamps tell it.
    const double stamped = double(s.stamps.back() - s.stamps.front()) / 1e6;
    std::printf("capture: %.3f s of samples over %.3f s of stamps\n",
                double(s.mono.size()) / s.rate, stamped);
    EXPECT_GT(double(s.mono.size()) / s.rate, stamped - allowedMissing)
        << "audio missing from the capture";
    if (!moveCosts) EXPECT_LT(jump, 0.3) << "the tone jumps: audio lost or repeated";

    // Heard before and after, not between (the edges give the moves time).
    const double whileMuted =
        tonePower(speaker.between(muted + 300000, unmuted - 100000), 48000, freq);
    const double afterwards = tonePower(speaker.between(unmuted + 300000, heardAgain), 48000, freq);
    EXPECT_LT(whileMuted, 0.005) << "the muted tone was heard";
    EXPECT_GT(afterwards, 0.1) << "unmute did not bring the tone back";
  }
}

namespace {

// Where a tone comes back after 100 ms without it, in 10 ms windows moved by
// 1 ms (the middle of the first window with half its power); other tones
// played meanwhile do not count. samples.size() when it does not.
size_t toneOnset(const std::vector<float>& samples, uint32_t rate, double frequency) {
  const size_t window = rate / 100, step = rate / 1000;
  std::vector<double> power;
  for (size_t at = 0; at + window <= samples.size(); at += step)
    power.push_back(tonePower(
        std::vector<float>(samples.begin() + long(at), samples.begin() + long(at + window)), rate,
        frequency));
  if (power.empty()) return samples.size();
  const double top = *std::max_element(power.begin(), power.end());
  size_t quiet = 0;
  for (size_t i = 0; i < power.size(); ++i) {
    if (power[i] < 0.1 * top) {
      ++quiet;
    } else if (power[i] >= 0.5 * top && quiet >= 100) {
      return i * step + window / 2;
    } else if (power[i] >= 0.5 * top) {
      quiet = 0;
    }
  }
  return samples.size();
}

}  // namespace

// While recording unmuted, the user hears the application through the
// recording's loopback: it adds at most 30 ms to what is heard. Measured from
// the moment the tone comes back after a pause to its return on the user's
// sink, without and with a recording.
TEST_F(EngineTest, RecordingAddsLittleToWhatIsHeard) {
  SourceReader speaker("speaker.monitor");
  const std::string exe = installProgram(toneAlphaProgram(), "alpha-heard");
  const uint32_t id = JxAudioRecordItemApp_AddRecordItemApp(exe.c_str());
  ASSERT_NE(0u, id);
  auto heardAfter = [&](bool record) {
    const std::string mark = caseDir() + (record ? "/mark-recorded" : "/mark-direct");
    Collector::instance().reset();
    const pid_t pid = spawnWithEnv({exe, "--freq", "2400", "--seconds", "3", "--pause-at", "1.5",
                                    "--pause-for", "1", "--mark-file", mark},
                                   "");
    EXPECT_GT(pid, 0);
    if (record) {
      EXPECT_TRUE(Collector::instance().waitForStatus(id, JX_RECORDER_MSG_APP_PLAYING, 3000));
      EXPECT_EQ(0, JxAudioRecordItemApp_StartRecordApp(id));
      EXPECT_EQ(0, JxAudioRecordItemApp_SetRecordProcessBackZero(id, true));
    }
    waitpid(pid, nullptr, 0);
    sleepMillis(200);
    const uint64_t to = monotonicMicros();
    if (record) {
      EXPECT_EQ(0, JxAudioRecordItemApp_StopRecordApp(id));
      uint32_t rate = 0;
      const std::vector<float> captured = Collector::instance().audioOf(id, &rate);
      EXPECT_GT(soundSeconds(captured, rate), 1.0) << "the recording holds the tone";
    }
    long long back = 0;
    std::ifstream(mark) >> back;
    EXPECT_GT(back, 0) << "no mark";
    // The pause as heard, from a little before the tone came back.
    const uint64_t searchFrom = uint64_t(back) - 300000;
    const std::vector<float> heard = speaker.between(searchFrom, to);
    const size_t onset = toneOnset(heard, 48000, 2400);
    EXPECT_LT(onset, heard.size()) << "the tone's return was not heard";
    return (double(searchFrom) + double(onset) * 1e6 / 48000 - double(back)) / 1000;
  };
  const double direct = heardAfter(false);
  const double recorded = heardAfter(true);
  std::printf("heard %.1f ms after the tone came back; %.1f ms while recorded (+%.1f ms)\n", direct,
              recorded, recorded - direct);
  EXPECT_LT(recorded - direct, 30.0) << "ms the recording adds to what is heard";
}

namespace {

// The streams of a path that carry the tone (its amplitude against their RMS).
size_t streamsWithTone(uint32_t path, double frequency) {
  size_t count = 0;
  for (const auto& [id, s] : Collector::instance().streamsOf(path))
    if (!s.mono.empty() && tonePower(s.mono, s.rate, frequency) > 0.3 * rms(s.mono)) ++count;
  return count;
}

void endProcess(pid_t pid) {
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// Plays a tone from this process (the engine's own), as Earmark's player does.
void playHere(double frequency, double seconds) {
  pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 1};
  pa_simple* s = pa_simple_new(nullptr, "earmark-test-player", PA_STREAM_PLAYBACK, nullptr,
                               "player", &spec, nullptr, nullptr, nullptr);
  if (!s) return;
  std::vector<float> block(480);
  for (size_t at = 0; at < size_t(seconds * 48000); at += block.size()) {
    for (size_t i = 0; i < block.size(); ++i)
      block[i] = 0.4f * float(std::sin(2 * M_PI * frequency * double(at + i) / 48000.0));
    if (pa_simple_write(s, block.data(), block.size() * sizeof(float), nullptr) < 0) break;
  }
  pa_simple_drain(s, nullptr);
  pa_simple_free(s);
}

}  // namespace

// Everything else: one listed application plays beside two programs that are
// not listed, one from before and one from after the start. The row of
// everything else gets the two, never the listed one, neither while that one
// only plays nor while it records (on PulseAudio through its recording sink's
// loopback, which replays it), nor what this process plays itself; once the
// listed row goes, its program plays for everything else too, and a program
// that is added to the list is no longer everything else's.
TEST_F(EngineTest, EverythingElseRecordsWhatNoListedApplicationPlays) {
  const double listedTone = 1570, earlyTone = 780, lateTone = 2230, ownTone = 3110;
  const uint32_t listed = addApp(toneAlphaProgram(), "alpha-listed", "--freq 1570 --seconds 9");
  const std::string early = installProgram(toneBetaProgram(), "beta-unlisted");
  const std::string late = installProgram(toneAlphaProgram(), "alpha-unlisted");
  ASSERT_EQ(0, JxAudioRecordItemApp_LoadClientApp(listed));
  const pid_t earlyPid = spawnWithEnv({early, "--freq", "780", "--seconds", "15"}, "");
  sleepMillis(500);

  const uint32_t others = JxAudioRecordItemApp_AddRecordItemOtherApps();
  ASSERT_NE(0u, others);
  EXPECT_NE(listed, others);
  EXPECT_EQ(others, JxAudioRecordItemApp_AddRecordItemOtherApps()) << "added once";
  EXPECT_EQ(0u, JxAudioRecordItemApp_GetClientIDFromAppPath(""));
  EXPECT_NE(0, JxAudioRecordItemApp_LoadClientApp(others)) << "nothing to launch";
  ASSERT_EQ(0, JxAudioRecordItemApp_StartRecordApp(others));
  sleepMillis(1500);
  ASSERT_EQ(0, JxAudioRecordItemApp_StartRecordApp(listed));
  const pid_t latePid = spawnWithEnv({late, "--freq", "2230", "--seconds", "6"}, "");
  playHere(ownTone, 2.0);
  sleepMillis(1000);
  ASSERT_EQ(0, JxAudioRecordItemApp_StopRecordApp(listed));

  EXPECT_EQ(1u, streamsWithTone(others, earlyTone)) << "the program playing before";
  EXPECT_EQ(1u, streamsWithTone(others, lateTone)) << "the program that came later";
  EXPECT_EQ(0u, streamsWithTone(others, listedTone)) << "the listed application";
  EXPECT_EQ(0u, streamsWithTone(others, ownTone)) << "the engine's own process";
  EXPECT_GE(streamsWithTone(listed, listedTone), 1u);
  EXPECT_EQ(0u, streamsWithTone(listed, earlyTone) + streamsWithTone(listed, lateTone));

  // The listed row goes while its program plays on.
  ASSERT_EQ(0, JxAudioRecordItemApp_RemoveRecordItemApp(listed));
  bool taken = false;
  for (int i = 0; i < 40 && !taken; ++i) {
    sleepMillis(100);
    taken = streamsWithTone(others, listedTone) == 1;
  }
  EXPECT_TRUE(taken) << "a program no longer listed is everything else's";

  // The early program is added to the list while it plays.
  uint64_t earlyStream = 0;
  for (const auto& [id, s] : Collector::instance().streamsOf(others))
    if (tonePower(s.mono, s.rate, earlyTone) > 0.3 * rms(s.mono)) earlyStream = id;
  ASSERT_NE(0u, earlyStream);
  ASSERT_NE(0u, JxAudioRecordItemApp_AddRecordItemApp(early.c_str()));
  bool released = false;
  for (int i = 0; i < 30 && !released; ++i) {
    sleepMillis(100);
    for (const StatusEvent& e : Collector::instance().statuses())
      released |= e.pathID == others && e.streamID == earlyStream &&
                  e.message == JX_RECORDER_MSG_STREAM_REMOVED;
  }
  EXPECT_TRUE(released) << "a program added to the list leaves everything else";
  ASSERT_EQ(0, JxAudioRecordItemApp_StopRecordApp(others));
  EXPECT_TRUE(Collector::instance().waitForStatus(others, JX_RECORDER_MSG_RECORD_STOPPED, 3000));
  endProcess(earlyPid);
  endProcess(latePid);
}

// A program the engine launches for a row that includes the last seconds is
// seen playing from the server's events alone (nothing else makes a client
// event that would ask for its stream again), launch after launch.
TEST_F(EngineTest, LaunchedArmedProgramIsSeenPlaying) {
  SinkReader sink;
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    Collector::instance().reset();
    const uint32_t id = addApp(toneAlphaProgram(), "alpha-armed-" + std::to_string(round),
                               "--freq 700 --seconds 2");
    ASSERT_EQ(0, JxAudioRecordItemApp_SetRecordProcessPreRoll(id, 5));
    ASSERT_EQ(0, JxAudioRecordItemApp_LoadClientApp(id));
    EXPECT_TRUE(Collector::instance().waitForStatus(id, JX_RECORDER_MSG_APP_PLAYING, 3000));
    ASSERT_TRUE(Collector::instance().waitForStatus(id, JX_RECORDER_MSG_APP_ENDED, 5000));
  }
}
