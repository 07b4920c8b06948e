// The editor's speed figures.
//
//   editor_bench run [WORKDIR]
//     Joins two clips of a 10-minute 128 kbit/s MP3 through the editor's run
//     (description, multi-source reader, transcoder) and, alternating, with
//     the ffmpeg program cutting and concatenating the same two ranges to the
//     same codec and bit rate; three runs each; prints the median CPU times
//     (user + system of each process) and their ratio.
//   editor_bench waveform [WORKDIR]
//     The waveform of a 60-minute MP3 in the tab's view, under Qt's offscreen
//     platform: the worker's CPU time against the file's duration, and the
//     longest gap between 10 ms ticks of the main thread while it runs.
//   editor_bench --edit IN OUT   one editor run (used by "run")
#include "MyAudioType.h"
#include "VideoInfo.h"
#include "WaveformView.h"
#include "editDescription.h"
#include "editFormat.h"
#include "editRun.h"
#include "editorClips.h"
#include "ffmpeg.h"
#include "waveform.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Start and end of each clip in milliseconds: 1:00 to 3:00 and 5:00 to 7:00. Both the editor run
// and the ffmpeg command take their ranges from here, so the two sides cut the same audio.
constexpr int64_t kClips[2][2] = {{60000, 180000}, {300000, 420000}};

// CPU seconds of a child running argv; -1 when it failed.
double childCpu(std::vector<std::string> args) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    std::vector<char*> argv;
    // The pointers lead into args, which is this call's own copy and lives until exec replaces the
    // process.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached only when exec fails. _exit skips the stdio flush, which would print text still
    // buffered by the parent a second time; the 127 makes the parent return -1.
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  // wait4 reports the usage of this one child, where getrusage with RUSAGE_CHILDREN would add up
  // all children reaped so far, the earlier runs included.
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Takes the middle element of the sorted copy, index 1 of three runs; an even count would give the
// upper of the two middle ones. The list must not be empty.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string workDir(int argc, char** argv) {
  if (argc > 2) return argv[2];
  // mkdtemp writes the final name over the X characters, so templ itself is the path to return.
  // When it fails, the files go straight into /tmp.
  char templ[] = "/tmp/earmark-editor-bench-XXXXXX";
  return mkdtemp(templ) ? templ : "/tmp";
}

double secondsOf(const char* path) {
  VideoInfo probe(path);
  return static_cast<double>(probe.get_duration()) / 1e6;
}

// One edit as the tab makes it, the reports handed over through a queue.
int edit(const char* input, const char* output) {
  zq_encorder_init();
  VideoInfo probe(input);
  if (!probe.is_valid_file()) return 1;
  editorClips clips;
  clips.reset(probe.get_duration() / 1000, false, {});
  // The clip bounds are in milliseconds, like the length given to reset, which is why the probe's
  // microseconds were divided by 1000 there.
  for (const auto& c : kClips) {
    clips.m_iStart = c[0];
    clips.m_iEnd = c[1];
    clips.sliderCut(-1);
  }
  const std::string xml = std::string(output) + ".xml";
  if (!makeMultiSrcXml(xml, input, probe.get_audio_sample_rate(), probe.get_audio_channels(),
                       clips.clipsForRun()))
    return 1;
  const editFormat format = runFormatOf(probe, MyAudioType());
  std::mutex lock;
  std::condition_variable cond;
  std::deque<std::function<void()>> queue;
  // Only postRun ends the loop below, with success or without. The loop reads ended without the
  // lock because the queued reports run on this same thread.
  struct Listener : editRunListener {
    bool ended = false, ok = false;
    void setProgress(int) override {}
    void RunError(const std::string& t) override { std::fprintf(stderr, "%s\n", t.c_str()); }
    void postRun(const editRunEnd& e) override {
      ended = true;
      ok = e.succeeded();
    }
  } listener;
  editRun run(
      [&](std::function<void()> f) {
        std::lock_guard<std::mutex> hold(lock);
        queue.push_back(std::move(f));
        cond.notify_one();
      },
      &listener);
  if (!run.start({output, ".", xml, format.options, format.bitrate})) return 1;
  while (!listener.ended) {
    std::unique_lock<std::mutex> hold(lock);
    // The predicate covers a report queued before the wait began, whose notification nobody would
    // have heard, as well as spurious wakeups.
    cond.wait(hold, [&] { return !queue.empty(); });
    auto f = std::move(queue.front());
    queue.pop_front();
    // Released before the call: a report that posts another one would otherwise lock the same
    // mutex again on this thread and hang.
    hold.unlock();
    f();
  }
  return listener.ok ? 0 : 1;
}

// Makes the input, then measures both programs as child processes in turn, so that a slow drift in
// the machine's speed falls on both. Returns 0 when the target is met, 1 when a step failed and 2
// when the ratio is too high.
int benchRun(const std::string& self, const std::string& dir) {
  const std::string input = dir + "/input.mp3";
  std::printf("making a 10-minute 44.1 kHz stereo MP3 at 128 kbit/s ...\n");
  if (childCpu({"ffmpeg",
                "-nostdin",
                "-y",
                "-v",
                "error",
                "-f",
                "lavfi",
                "-i",
                "sine=frequency=440:sample_rate=44100:duration=600",
                "-f",
                "lavfi",
                "-i",
                "anoisesrc=color=pink:sample_rate=44100:amplitude=0.2:duration=600",
                "-filter_complex",
                "[0][1]amix=inputs=2,aformat=channel_layouts=stereo",
                "-c:a",
                "libmp3lame",
                "-b:a",
                "128k",
                input}) < 0)
    return 1;
  const std::string ours = dir + "/edit.mp3", theirs = dir + "/ffmpeg.mp3";
  // ffmpeg gets whole seconds, 60000 becoming "60"; a clip bound with a fraction of a second would
  // be cut short here but not in the editor run.
  auto s = [](int64_t ms) { return std::to_string(ms / 1000); };
  // The -ss and -to before an -i apply to that input alone, so the file is opened twice, once per
  // clip, and the filter joins the two ranges.
  const std::vector<std::string> ffmpeg = {"ffmpeg",
                                           "-nostdin",
                                           "-y",
                                           "-v",
                                           "error",
                                           "-ss",
                                           s(kClips[0][0]),
                                           "-to",
                                           s(kClips[0][1]),
                                           "-i",
                                           input,
                                           "-ss",
                                           s(kClips[1][0]),
                                           "-to",
                                           s(kClips[1][1]),
                                           "-i",
                                           input,
                                           "-filter_complex",
                                           "[0:a][1:a]concat=n=2:v=0:a=1",
                                           "-c:a",
                                           "libmp3lame",
                                           "-b:a",
                                           "128k",
                                           theirs};
  std::vector<double> editCpu, ffmpegCpu;
  for (int run = 0; run < 3; ++run) {
    // The program runs itself again with --edit, so the figure covers a whole process, startup and
    // loading included, just as it does for ffmpeg.
    const double e = childCpu({self, "--edit", input, ours});
    const double f = childCpu(ffmpeg);
    if (e < 0 || f < 0) {
      std::fprintf(stderr, "a run failed (editor %.2f, ffmpeg %.2f)\n", e, f);
      return 1;
    }
    std::printf("run %d: editor %.3f s CPU, ffmpeg %.3f s CPU\n", run + 1, e, f);
    editCpu.push_back(e);
    ffmpegCpu.push_back(f);
  }
  const double ratio = median(editCpu) / median(ffmpegCpu);
  // Both lengths should come out near 240 s, two clips of 120 s each; a clear difference means the
  // CPU times do not compare equal work.
  std::printf("outputs: editor %.2f s, ffmpeg %.2f s\n", secondsOf(ours.c_str()),
              secondsOf(theirs.c_str()));
  std::printf("median CPU: editor %.3f s, ffmpeg %.3f s, ratio %.3f (target <= 1.05)\n",
              median(editCpu), median(ffmpegCpu), ratio);
  return ratio <= 1.05 ? 0 : 2;
}

// Counts the calling thread only, so the waveform figure is right only when this is called on the
// worker.
double threadCpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The worker computes the peaks while this thread runs the Qt event loop, drawing them and timing
// its own ticks. Returns 0 when both targets hold, 1 when the input could not be made and 2 when a
// target is missed.
int benchWaveform(int argc, char** argv, const std::string& dir) {
  const std::string input = dir + "/hour.mp3";
  std::printf("making a 60-minute 44.1 kHz stereo MP3 at 128 kbit/s ...\n");
  if (childCpu({"ffmpeg", "-nostdin", "-y", "-v", "error", "-f", "lavfi", "-i",
                "sine=frequency=440:sample_rate=44100:duration=3600", "-ac", "2", "-c:a",
                "libmp3lame", "-b:a", "128k", input}) < 0)
    return 1;
  const double duration = secondsOf(input.c_str());
  // Qt chooses its platform while QApplication is constructed, so the variable has to be set
  // before that.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  WaveformView view;
  view.resize(860, 96);
  view.show();
  double workerCpu = 0;
  bool complete = false;
  waveformWorker worker;
  QElapsedTimer clock;
  clock.start();
  qint64 last = 0, worstGap = 0;
  QTimer tick;
  tick.setInterval(10);
  // A blocked main thread delays the tick, and the delay shows up as the gap: 60 ms spent in one
  // handler gives a gap of at least 60. Quitting from here, and not from the last report, lets the
  // gap caused by the final setPeaks count too.
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    worstGap = std::max(worstGap, now - last);
    last = now;
    if (complete) app.quit();
  });
  tick.start();
  worker.start(input, 2000, 0, [&](uint64_t, const waveformPeaks& peaks) {
    // On the worker: the tab hands each result to the main thread like this.
    const double cpu = threadCpu();
    // Peaks and cpu are captured by value because the call runs later, after the worker's callback
    // has returned. workerCpu and complete are written only on the main thread, so they need no
    // lock. The CPU clock is cumulative, so the reading sent with the complete result covers the
    // earlier ones.
    QMetaObject::invokeMethod(
        &view,
        [&, peaks, cpu] {
          view.setPeaks(peaks.peaks, peaks.filled);
          if (peaks.complete) {
            workerCpu = cpu;
            complete = true;
          }
        },
        Qt::QueuedConnection);
  });
  app.exec();
  // The worker's callback refers to locals of this function, so it is stopped before they go away.
  worker.stop();
  const double wall = static_cast<double>(clock.elapsed()) / 1000.0;
  std::printf(
      "waveform of %.0f s: worker CPU %.3f s (1/%.0f of the duration; target < 1/500), wall %.2f "
      "s\n",
      duration, workerCpu, duration / workerCpu, wall);
  std::printf("longest main-thread gap between 10 ms ticks: %lld ms (target <= 50)\n",
              static_cast<long long>(worstGap));
  // For a 3600 s file the worker may use less than 7.2 s of CPU.
  return workerCpu < duration / 500 && worstGap <= 50 ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Checked first, since this is the form in which benchRun starts the program again.
  if (argc == 4 && std::strcmp(argv[1], "--edit") == 0) return edit(argv[2], argv[3]);
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "run") return benchRun(argv[0], workDir(argc, argv));
  if (mode == "waveform") return benchWaveform(argc, argv, workDir(argc, argv));
  std::fprintf(stderr, "usage: editor_bench run|waveform [WORKDIR]\n");
  return 1;
}
