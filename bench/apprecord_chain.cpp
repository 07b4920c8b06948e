// Application recording as the product runs it: the controller (Qt offscreen)
// with the engine, the callback core, the buffer manager's send thread, the
// region and one encoder process per application. Two loads:
//
//   apprecord_chain chain SECONDS      one application to MP3 128 kbit/s beside
//                                      parec --monitor-stream | ffmpeg libmp3lame
//                                      128k on the same input: CPU seconds of
//                                      every process and thread, wake-ups per
//                                      second per thread, the ratio
//   apprecord_chain system earmark|anchor APPS SECONDS SERVER_PIDS
//                                      APPS applications to MP3 128 kbit/s, by
//                                      the recorder and its encoders (earmark)
//                                      or by parec --monitor-stream | ffmpeg
//                                      per application (anchor), in a run of
//                                      its own so the audio server's CPU (the
//                                      comma-separated SERVER_PIDS) is its
//                                      own: one "figures:" line per run
//                                      (bench/apprecord_system.py runs them)
//   apprecord_chain load APPS SECONDS [FORMAT]
//                                      APPS applications at once: chunks lost,
//                                      each file's duration against the wall
//                                      time, the recorder's RSS after the first
//                                      minute and at the end; in a lossless
//                                      FORMAT (flac, wav, aiff) also each file's
//                                      discontinuities
//   apprecord_chain armed SECONDS      one application that includes the last
//                                      5 s, in three states taken in turn three
//                                      times for SECONDS each: at rest (listed,
//                                      not playing), armed (playing, not
//                                      recording) and recording it to MP3: CPU
//                                      seconds per minute and wake-ups per
//                                      second over all threads, and the ratios
//
// Run under scripts/with-services (bench/apprecord_chain.sh does).
#include "Alert.h"
#include "ApplicationsController.h"
#include "JxAudioEngine.h"
#include "MainControl.h"
#include "ProcessList.h"
#include "RecordBinController.h"
#include "Tool.h"
#include "bench_process.h"
#include "kqAudioRecorderAppDelegate.h"
#include "sine_jumps.h"
#include "ui_MainWindow.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct ThreadSample {
  std::string name;
  double cpu = 0;         // seconds
  uint64_t switches = 0;  // voluntary + involuntary context switches (wake-ups)
};

// Reads until nothing more comes, because files under /proc report no useful size. A file that
// can't be opened gives an empty string.
std::string readFile(const std::string& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
  }
  return text;
}

double statCpu(const std::string& stat) {
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  unsigned long utime = 0, stime = 0;
  if (std::sscanf(stat.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu",
                  &utime, &stime) != 2)
    return -1;
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

uint64_t statusField(const std::string& status, const char* key) {
  const size_t at = status.find(key);
  return at == std::string::npos
             ? 0
             : std::strtoull(status.c_str() + at + std::strlen(key), nullptr, 10);
}

// Every thread of a process: name, CPU, context switches. Empty when it is gone.
std::map<pid_t, ThreadSample> threadsOf(pid_t pid) {
  std::map<pid_t, ThreadSample> out;
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* tasks = opendir(dir.c_str());
  if (!tasks) return out;
  while (dirent* e = readdir(tasks)) {
    if (e->d_name[0] == '.') continue;
    const std::string task = dir + "/" + e->d_name;
    ThreadSample s;
    s.name = readFile(task + "/comm");
    while (!s.name.empty() && s.name.back() == '\n') s.name.pop_back();
    s.cpu = statCpu(readFile(task + "/stat"));
    // Nanoseconds on the CPU, where the kernel keeps them (stat counts ticks).
    unsigned long long onCpu = 0;
    if (s.cpu >= 0 && std::sscanf(readFile(task + "/schedstat").c_str(), "%llu", &onCpu) == 1)
      s.cpu = double(onCpu) / 1e9;
    const std::string status = readFile(task + "/status");
    s.switches = statusField(status, "voluntary_ctxt_switches:") +
                 statusField(status, "nonvoluntary_ctxt_switches:");
    if (s.cpu >= 0) out[pid_t(std::atol(e->d_name))] = s;
  }
  closedir(tasks);
  return out;
}

uint64_t rssKiB(pid_t pid) {
  return statusField(readFile("/proc/" + std::to_string(pid) + "/status"), "VmRSS:");
}

// Follows the threads of some processes; a thread's last sample counts once it is gone.
class Sampler {
 public:
  void watch(pid_t pid, const std::string& label) { m_labels[pid] = label; }
  void sample() {
    for (const auto& [pid, label] : m_labels)
      for (const auto& [tid, s] : threadsOf(pid)) {
        auto& entry = m_threads[{pid, tid}];
        if (entry.first.name.empty()) entry.first = s;  // first sight: the baseline
        entry.second = s;
      }
  }
  void begin() {
    sample();
    for (auto& [key, entry] : m_threads) entry.first = entry.second;
    m_start = Clock::now();
  }
  // Prints per thread; returns the CPU seconds of the labelled processes and
  // sets `wakeupsPerSecond` to their wake-ups per second.
  double report(const std::string& label, double* wakeupsPerSecond = nullptr) const {
    const double wall = std::chrono::duration<double>(m_end - m_start).count();
    double total = 0, totalWakeups = 0;
    for (const auto& [key, entry] : m_threads) {
      if (m_labels.at(key.first) != label) continue;
      const bool baseline =
          entry.first.cpu != entry.second.cpu || entry.first.switches != entry.second.switches;
      const double cpu = entry.second.cpu - (baseline ? entry.first.cpu : 0);
      const double wakeups =
          double(entry.second.switches - (baseline ? entry.first.switches : 0)) / wall;
      total += cpu;
      totalWakeups += wakeups;
      if (cpu < 0.005 && wakeups < 1) continue;
      std::printf("  %-8s %-7d %-16s %7.3f s CPU %8.1f wake-ups/s\n", label.c_str(), key.second,
                  entry.second.name.c_str(), cpu, wakeups);
    }
    if (wakeupsPerSecond) *wakeupsPerSecond = totalWakeups;
    return total;
  }
  void end() {
    sample();
    m_end = Clock::now();
  }
  // CPU seconds and wake-ups per second of the labelled processes' threads.
  std::pair<double, double> totals(const std::string& label) const {
    const double wall = std::chrono::duration<double>(m_end - m_start).count();
    double cpu = 0, wakeups = 0;
    for (const auto& [key, entry] : m_threads) {
      if (m_labels.at(key.first) != label) continue;
      cpu += entry.second.cpu - entry.first.cpu;
      wakeups += double(entry.second.switches - entry.first.switches) / wall;
    }
    return {cpu, wakeups};
  }

 private:
  std::map<pid_t, std::string> m_labels;
  // Keyed by process and thread id; the pair holds the baseline and the latest sample.
  std::map<std::pair<pid_t, pid_t>, std::pair<ThreadSample, ThreadSample>> m_threads;
  Clock::time_point m_start, m_end;
};

using earmark::bench::commandOutput;
using earmark::bench::spawnProcess;

// The sink input whose process binary is the program (its index), or empty.
std::string sinkInputOf(const std::string& program) {
  const std::string list = commandOutput({"pactl", "list", "sink-inputs"});
  size_t at = list.find("application.process.binary = \"" + program + "\"");
  if (at == std::string::npos) return {};
  const size_t head = list.rfind("Sink Input #", at);
  return head == std::string::npos ? std::string()
                                   : std::to_string(std::atoi(list.c_str() + head + 12));
}

// The event loop as the application runs it: asleep until an event comes.
void runEvents(double seconds) {
  QEventLoop loop;
  QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
  loop.exec();
}

// The condition is tested before the deadline, so one that already holds returns at once even with
// no time left. Events run in slices of 20 ms between tests; without them the controller could not
// make the progress waited for.
bool waitFor(const std::function<bool()>& done, double seconds) {
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (Clock::now() >= until) return false;
    runEvents(0.02);
  }
  return true;
}

double probeDuration(const std::string& file) {
  const std::string out = commandOutput({"ffprobe", "-v", "error", "-show_entries",
                                         "format=duration", "-of", "default=nw=1:nk=1", file});
  return std::atof(out.c_str());
}

// "44100 Hz 2 ch 128 kbit/s": what the file holds, so the printed figures say what was encoded.
std::string probeStream(const std::string& file) {
  const std::string out =
      commandOutput({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                     "stream=sample_rate,channels,bit_rate", "-of", "default=nw=1:nk=1", file});
  int rate = 0, channels = 0;
  long bits = 0;
  std::sscanf(out.c_str(), "%d %d %ld", &rate, &channels, &bits);
  char text[64];
  std::snprintf(text, sizeof text, "%d Hz %d ch %ld kbit/s", rate, channels, bits / 1000);
  return text;
}

// MP3, 128 kbit/s, 44.1 kHz, stereo.
constexpr const char* kChainProfile = "5EFB645F-3A31-5907-B6CE-2363E50C5B71";

// Set by startRecording and read by chain for the delay figures; each further start overwrites it.
Clock::time_point g_firstAudio;

struct App {
  std::string program, name;
  int row = -1;
};

// The applications' playback buffer in a load unless one is given (the tone
// program's own 50 ms); a starved application's silence is told apart from
// the recorder's losses.
constexpr int kLoadToneBufferMs = 50;

App addApp(MainControl& control, const fs::path& dir, const std::string& name, double freq,
           double seconds, int bufferMs = 0) {
  App app;
  app.name = name;
  app.program = (dir / (name + "-" + std::to_string(getpid()))).string();
  fs::copy_file(TONE_PROGRAM, app.program);
  const std::string entry = (dir / (name + ".desktop")).string();
  std::ofstream out(entry);
  out << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=" << app.program
      << " --freq " << freq << " --seconds " << seconds;
  if (bufferMs > 0) out << " --buffer-ms " << bufferMs;
  out << "\n";
  out.close();
  control.applications().addAppItem(entry);
  control.applications().reloadAppList();
  app.row = int(control.applications().appItems().size()) - 1;
  return app;
}

// Launches the application; its sink input once it plays, or empty.
std::string launchApp(MainControl& control, const App& app) {
  control.applications().selectAppRow(app.row);
  control.applications().clickLoad();
  const std::string program = fs::path(app.program).filename().string();
  std::string input;
  waitFor([&] { return !(input = sinkInputOf(program)).empty(); }, 15);
  return input;
}

bool startRecording(MainControl& control, const App& app) {
  appItem& item = *control.applications().appItems()[size_t(app.row)];
  if (launchApp(control, app).empty()) return false;
  control.applications().selectAppRow(app.row);
  control.applications().clickRecord_Pause();
  const size_t before = control.recordBin().fileItems().size();
  if (!waitFor([&] { return control.recordBin().fileItems().size() > before; }, 10)) return false;
  g_firstAudio = Clock::now();  // the entry appears with the first audio
  return waitFor([&] { return item.m_encodePID != 0; }, 10);
}

void stopAll(MainControl& control, const std::vector<App>& apps) {
  for (const App& app : apps) {
    control.applications().selectAppRow(app.row);
    control.applications().clickStop();
  }
  waitFor(
      [&] {
        for (const App& app : apps)
          if (control.applications().appItems()[size_t(app.row)]->m_encodePID != 0) return false;
        return true;
      },
      20);
}

// parec --monitor-stream=INPUT | ffmpeg libmp3lame 128k to `file`: the two pids (-1 on failure).
std::pair<pid_t, pid_t> spawnAnchor(const std::string& input, const std::string& file) {
  int fds[2];
  if (pipe(fds) != 0) return {-1, -1};
  const pid_t parec = spawnProcess({"parec", "--monitor-stream=" + input, "--format=float32le",
                                    "--rate=48000", "--channels=2", "--latency-msec=20"},
                                   -1, fds[1], true);
  const pid_t ffmpeg =
      spawnProcess({"ffmpeg", "-v", "error", "-y", "-f", "f32le", "-ar", "48000", "-ac", "2", "-i",
                    "-", "-c:a", "libmp3lame", "-b:a", "128k", file},
                   fds[0], -1, true);
  close(fds[0]);
  close(fds[1]);
  return {parec, ffmpeg};
}

// Capture to encoder delay over 10 s: right when a progress report arrives, the
// wall time since the first audio minus the seconds the encoder has written. Sorted.
std::vector<double> encoderDelays(MainControl& control) {
  std::vector<double> lag;
  double seen = -1;
  const auto lagUntil = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < lagUntil) {
    runEvents(0.005);
    const std::vector<fileItem> entries = control.recordBin().fileItems();
    if (entries.empty() || entries.back().mDbDuration == seen) continue;
    seen = entries.back().mDbDuration;
    lag.push_back(std::chrono::duration<double>(Clock::now() - g_firstAudio).count() - seen);
  }
  std::sort(lag.begin(), lag.end());
  return lag;
}

double quantile(const std::vector<double>& sorted, double q) {
  return sorted.empty() ? 0.0
                        : sorted[std::min(sorted.size() - 1, size_t(q * double(sorted.size())))];
}

// Samples for `seconds` with the event loop running; the CPU seconds of the
// sampler's own reads of /proc (on this thread), to be taken off the recorder's figure.
double sampleFor(Sampler& sampler, double seconds) {
  double samplerCpu = 0;
  auto timedSample = [&](const std::function<void()>& step) {
    timespec a{}, b{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
    step();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
    samplerCpu += double(b.tv_sec - a.tv_sec) + double(b.tv_nsec - a.tv_nsec) / 1e9;
  };
  timedSample([&] { sampler.begin(); });
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < until) {
    runEvents(std::min(5.0, std::chrono::duration<double>(until - Clock::now()).count()));
    timedSample([&] { sampler.sample(); });
  }
  timedSample([&] { sampler.end(); });
  return samplerCpu;
}

int chain(MainControl& control, const fs::path& dir, double seconds) {
  App app = addApp(control, dir, "bench-tone", 440, seconds + 30);
  // Pinned to 128 kbit/s stereo like the reference, whatever the format's default profile is.
  control.applications().appItems()[size_t(app.row)]->m_strGuid = kChainProfile;
  if (!startRecording(control, app)) {
    std::fprintf(stderr, "the recording did not start\n");
    return 1;
  }
  appItem& item = *control.applications().appItems()[size_t(app.row)];
  const pid_t encoder = pid_t(item.m_encodePID);
  const std::string input = sinkInputOf(fs::path(app.program).filename().string());
  if (input.empty()) return 1;
  const std::string reference = (dir / "reference.mp3").string();
  const auto [parec, ffmpeg] = spawnAnchor(input, reference);
  if (parec < 0) return 1;

  Sampler sampler;
  sampler.watch(getpid(), "earmark");
  sampler.watch(encoder, "encoder");
  sampler.watch(parec, "parec");
  sampler.watch(ffmpeg, "ffmpeg");
  const double samplerCpu = sampleFor(sampler, seconds);

  const std::vector<double> lag = encoderDelays(control);
  auto at = [&](double q) { return quantile(lag, q); };
  kill(parec, SIGINT);
  waitpid(parec, nullptr, 0);
  waitpid(ffmpeg, nullptr, 0);
  const std::string file = control.recordBin().fileItems().back().mFullFileName;
  stopAll(control, {app});

  std::printf("one application, %.0f s, MP3 128 kbit/s, per thread over the measured window:\n",
              seconds);
  const double ours = sampler.report("earmark") - samplerCpu + sampler.report("encoder");
  std::printf("  (the sampler's own %.3f s on the main thread are taken off)\n", samplerCpu);
  const double theirs = sampler.report("parec") + sampler.report("ffmpeg");
  std::printf("earmark (recorder process and encoder): %.3f s CPU, file %.2f s, %s\n", ours,
              probeDuration(file), probeStream(file).c_str());
  std::printf("parec | ffmpeg:                          %.3f s CPU, file %.2f s, %s\n", theirs,
              probeDuration(reference), probeStream(reference).c_str());
  std::printf("ratio earmark / parec|ffmpeg: %.2f\n", theirs > 0 ? ours / theirs : 0.0);
  std::printf(
      "capture to encoder delay at the %zu progress reports of 10 s: p50 %.0f ms, p99 %.0f ms, max "
      "%.0f ms\n",
      lag.size(), 1000 * at(0.5), 1000 * at(0.99), 1000 * (lag.empty() ? 0.0 : lag.back()));
  return 0;
}

// The cost of one state: CPU seconds per minute and wake-ups per second.
struct Cost {
  double cpuPerMinute = 0, wakeupsPerSecond = 0;
};

// Earmark's threads (and the encoder's, when there is one) for the seconds,
// the event loop running as the application's does.
Cost measure(pid_t encoder, double seconds) {
  Sampler sampler;
  sampler.watch(getpid(), "earmark");
  if (encoder > 0) sampler.watch(encoder, "earmark");
  timespec a{}, b{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
  sampler.begin();
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
  runEvents(seconds);
  timespec c{}, d{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c);
  sampler.end();
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &d);
  // The sampler's own reads of /proc on this thread are not the recorder's.
  const double own = double(b.tv_sec - a.tv_sec) + double(b.tv_nsec - a.tv_nsec) / 1e9 +
                     double(d.tv_sec - c.tv_sec) + double(d.tv_nsec - c.tv_nsec) / 1e9;
  if (std::getenv("EARMARK_BENCH_THREADS")) sampler.report("earmark");
  const auto [cpu, wakeups] = sampler.totals("earmark");
  return {60 * (cpu - own) / seconds, wakeups};
}

int armed(MainControl& control, const fs::path& dir, double seconds) {
  constexpr int kRounds = 3, kLastSeconds = 5;
  setvbuf(stdout, nullptr, _IOLBF, 0);  // each round as it ends
  App app = addApp(control, dir, "bench-armed", 440, 3600);
  const std::shared_ptr<appItem> item = control.applications().appItems()[size_t(app.row)];
  control.applications().setLastSeconds(item, kLastSeconds);
  const std::string program = fs::path(app.program).filename().string();
  std::vector<Cost> rest, kept, recording;
  for (int round = 0; round < kRounds; ++round) {
    runEvents(2.0);  // what the last state left settles
    rest.push_back(measure(0, seconds));
    control.applications().selectAppRow(app.row);
    control.applications().clickLoad();
    if (!waitFor([&] { return !sinkInputOf(program).empty(); }, 15)) {
      std::fprintf(stderr, "the application did not play\n");
      return 1;
    }
    runEvents(2.0);
    kept.push_back(measure(0, seconds));
    control.applications().selectAppRow(app.row);
    control.applications().clickRecord_Pause();
    if (!waitFor([&] { return item->m_encodePID != 0; }, 10)) {
      std::fprintf(stderr, "the recording did not start\n");
      return 1;
    }
    runEvents(1.0);
    recording.push_back(measure(pid_t(item->m_encodePID), seconds));
    stopAll(control, {app});
    for (const earmark::ProcessInfo& p : earmark::ProcProcessList().running())
      if (p.executable == app.program) kill(p.pid, SIGTERM);
    waitFor([&] { return sinkInputOf(program).empty(); }, 10);
    std::printf(
        "round %d: rest %.3f s/min %.1f/s, armed %.3f s/min %.1f/s, recording %.3f s/min "
        "%.1f/s\n",
        round + 1, rest.back().cpuPerMinute, rest.back().wakeupsPerSecond, kept.back().cpuPerMinute,
        kept.back().wakeupsPerSecond, recording.back().cpuPerMinute,
        recording.back().wakeupsPerSecond);
    std::fflush(stdout);
  }
  auto mean = [](const std::vector<Cost>& costs) {
    Cost m;
    for (const Cost& c : costs) {
      m.cpuPerMinute += c.cpuPerMinute / double(costs.size());
      m.wakeupsPerSecond += c.wakeupsPerSecond / double(costs.size());
    }
    return m;
  };
  const Cost r = mean(rest), a = mean(kept), w = mean(recording);
  std::printf("mean of %d rounds of %.0f s (Earmark's threads; recording with its encoder):\n",
              kRounds, seconds);
  std::printf("  at rest (nothing listed plays):      %.3f s CPU/min %7.1f wake-ups/s\n",
              r.cpuPerMinute, r.wakeupsPerSecond);
  std::printf("  armed (plays, includes the last %d s): %.3f s CPU/min %7.1f wake-ups/s\n",
              kLastSeconds, a.cpuPerMinute, a.wakeupsPerSecond);
  std::printf("  recording it (MP3 128 kbit/s):         %.3f s CPU/min %7.1f wake-ups/s\n",
              w.cpuPerMinute, w.wakeupsPerSecond);
  std::printf("ratio armed / recording: CPU %.2f, wake-ups %.2f (at most 0.33 wanted)\n",
              w.cpuPerMinute > 0 ? a.cpuPerMinute / w.cpuPerMinute : 0.0,
              w.wakeupsPerSecond > 0 ? a.wakeupsPerSecond / w.wakeupsPerSecond : 0.0);
  std::printf(
      "ratio (armed - rest) / (recording - rest): CPU %.2f, wake-ups %.2f\n",
      w.cpuPerMinute > r.cpuPerMinute
          ? (a.cpuPerMinute - r.cpuPerMinute) / (w.cpuPerMinute - r.cpuPerMinute)
          : 0.0,
      w.wakeupsPerSecond > r.wakeupsPerSecond
          ? (a.wakeupsPerSecond - r.wakeupsPerSecond) / (w.wakeupsPerSecond - r.wakeupsPerSecond)
          : 0.0);
  return 0;
}

// Gives each application its own tone, 330, 440, 550 Hz and so on. The discontinuity check uses
// the same function, so the expected tone matches the one played.
double loadFrequency(int i) { return 330 + 110 * i; }

int wholeSystem(MainControl& control, const fs::path& dir, bool anchor, int count, double seconds,
                const std::vector<pid_t>& servers) {
  std::vector<App> apps;
  for (int i = 0; i < count; ++i)
    apps.push_back(
        addApp(control, dir, "system-" + std::to_string(i), loadFrequency(i), seconds + 60));
  Sampler sampler;
  for (pid_t server : servers) sampler.watch(server, "server");
  std::vector<pid_t> children;
  for (size_t i = 0; i < apps.size(); ++i) {
    if (anchor) {
      const std::string input = launchApp(control, apps[i]);
      if (input.empty()) return 1;
      const auto [parec, ffmpeg] =
          spawnAnchor(input, (dir / ("anchor-" + std::to_string(i) + ".mp3")).string());
      if (parec < 0) return 1;
      sampler.watch(parec, "anchor");
      sampler.watch(ffmpeg, "anchor");
      children.insert(children.end(), {parec, ffmpeg});
      continue;
    }
    control.applications().appItems()[size_t(apps[i].row)]->m_strGuid = kChainProfile;
    if (!startRecording(control, apps[i])) {
      std::fprintf(stderr, "the recording did not start\n");
      return 1;
    }
    sampler.watch(pid_t(control.applications().appItems()[size_t(apps[i].row)]->m_encodePID),
                  "earmark");
  }
  if (!anchor) sampler.watch(getpid(), "earmark");
  runEvents(2);  // the starts settle
  const double samplerCpu = sampleFor(sampler, seconds);
  const std::string who = anchor ? "anchor" : "earmark";
  double wakeups = 0, serverWakeups = 0;
  const double cpu = sampler.report(who, &wakeups) - (anchor ? 0 : samplerCpu);
  const double serverCpu = sampler.report("server", &serverWakeups);
  const std::vector<double> lag = anchor ? std::vector<double>() : encoderDelays(control);
  for (pid_t child : children) kill(child, SIGINT);
  for (pid_t child : children) waitpid(child, nullptr, 0);
  if (!anchor) stopAll(control, apps);
  std::printf("figures: cpu %.3f wakeups %.1f server %.3f server_wakeups %.1f p99 %.0f\n", cpu,
              wakeups, serverCpu, serverWakeups, 1000 * quantile(lag, 0.99));
  return 0;
}

int load(MainControl& control, const fs::path& dir, int count, double seconds,
         const std::string& format, int toneBufferMs) {
  std::vector<App> apps;
  for (int i = 0; i < count; ++i) {
    apps.push_back(addApp(control, dir, "bench-load-" + std::to_string(i), loadFrequency(i),
                          seconds + 60, toneBufferMs));
    if (!format.empty())
      control.applications().appItems().back()->m_itemFormat = format;  // its first profile
  }
  control.applications().reloadAppList();
  std::vector<Clock::time_point> started;
  for (const App& app : apps) {
    if (!startRecording(control, app)) {
      std::fprintf(stderr, "%s did not start recording\n", app.name.c_str());
      return 1;
    }
    started.push_back(Clock::now());
  }
  const auto begin = Clock::now();
  uint64_t rssMinute = 0;
  while (Clock::now() - begin < std::chrono::duration<double>(seconds)) {
    runEvents(1.0);
    if (!rssMinute && Clock::now() - begin >= std::chrono::seconds(60))
      rssMinute = rssKiB(getpid());
  }
  const uint64_t rssEnd = rssKiB(getpid());
  std::vector<double> wall;
  for (const auto& t : started)
    wall.push_back(std::chrono::duration<double>(Clock::now() - t).count());
  std::vector<std::string> files;
  for (const fileItem& e : control.recordBin().fileItems()) files.push_back(e.mFullFileName);
  stopAll(control, apps);
  std::printf("%d applications for %.0f s:\n", count, seconds);
  std::printf("  chunks lost while recording: %llu\n",
              static_cast<unsigned long long>(
                  control.applications().appRecorderCore()->refusedWhileRecording()));
  for (size_t i = 0; i < files.size() && i < wall.size(); ++i) {
    const double d = probeDuration(files[i]);
    std::printf("  %s: %.2f s for %.2f s of wall time (%+.2f %%)\n",
                fs::path(files[i]).filename().c_str(), d, wall[i], 100 * (d - wall[i]) / wall[i]);
  }
  std::printf("  recorder RSS: %llu KiB after the first minute, %llu KiB at the end (%+.1f %%)\n",
              static_cast<unsigned long long>(rssMinute), static_cast<unsigned long long>(rssEnd),
              rssMinute ? 100.0 * (double(rssEnd) - double(rssMinute)) / double(rssMinute) : 0.0);
  if (format != "flac" && format != "wav" && format != "aiff") return 0;
  int jumps = 0;
  for (const fileItem& e : control.recordBin().fileItems())
    for (int i = 0; i < count; ++i)
      if (e.mAppName == apps[size_t(i)].name)
        jumps += earmark::bench::reportSineJumps(
            "  " + e.mFileName, earmark::bench::decodeMono48k(e.mFullFileName), loadFrequency(i));
  std::printf("  discontinuities in all files: %d\n", jumps);
  return jumps == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: %s chain SECONDS | system earmark|anchor APPS SECONDS SERVER_PIDS | load "
                 "APPS SECONDS [FORMAT [APP_BUFFER_MS]] | armed SECONDS\n",
                 argv[0]);
    return 2;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  const fs::path dir = fs::temp_directory_path() / ("earmark-bench-" + std::to_string(getpid()));
  fs::create_directories(dir / "home");
  setenv("HOME", (dir / "home").c_str(), 1);
  setenv("XDG_DATA_HOME", (dir / "home/.local/share").c_str(), 1);
  Tool::setExePath(APP_DIR);
  earmark::ScopedAlertPresenter alerts(std::make_shared<earmark::ScriptedAlertPresenter>());
  int status = 0;
  {
    kqAudioRecorderAppDelegate delegate;
    MainControl control(&delegate);
    control.loadInterface();
    // Application recording follows once the engine's start has answered.
    while (control.applications().serviceStarting() && !delegate.terminated())
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 100);
    if (!control.applications().serviceRunning()) return 1;
    control.ui().m_stcAppAudioFolder->setText(QString::fromStdString((dir / "out").string()));
    const std::string mode = argv[1];
    if (mode == "chain")
      status = chain(control, dir, std::atof(argv[2]));
    else if (mode == "armed")
      status = armed(control, dir, std::atof(argv[2]));
    else if (mode == "system" && argc > 5) {
      std::vector<pid_t> servers;
      std::stringstream list(argv[5]);
      for (std::string pid; std::getline(list, pid, ',');)
        servers.push_back(std::atoi(pid.c_str()));
      status = wholeSystem(control, dir, std::string(argv[2]) == "anchor", std::atoi(argv[3]),
                           std::atof(argv[4]), servers);
    } else if (mode == "load" && argc > 3)
      status = load(control, dir, std::atoi(argv[2]), std::atof(argv[3]), argc > 4 ? argv[4] : "",
                    argc > 5 ? std::atoi(argv[5]) : kLoadToneBufferMs);
    else
      status = 2;
    // With the separator, so that another run's folder ("…-4009" beside "…-400") is not ours.
    const std::string ownPrefix = (dir / "").string();
    for (const earmark::ProcessInfo& p : earmark::ProcProcessList().running())
      if (p.executable.rfind(ownPrefix, 0) == 0) kill(p.pid, SIGTERM);
  }
  fs::remove_all(dir);
  return status;
}
