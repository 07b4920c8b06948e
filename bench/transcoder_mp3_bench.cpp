// Re-encodes a 10-minute 44.1 kHz stereo MP3 to MP3 at 128 kbit/s with our
// engine and with the ffmpeg program, three runs each, alternating, and
// compares the median CPU time (user + system) of the two processes and the
// durations of their outputs.
//
//   transcoder_mp3_bench [WORKDIR]      the comparison (WORKDIR default: a new /tmp folder)
//   transcoder_mp3_bench --engine IN OUT  one engine run (used by the comparison)
#include "ffmpeg.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// The engine's callback takes no user pointer, so the input path reaches engineHost through this
// global. It must be set before zq_encodrder_start.
const char* g_input = nullptr;

// Supplies the options when the engine asks for them and answers 0 to every other code. The codec
// and 128000 bit/s equal the "128k" given to ffmpeg, which keeps the comparison fair.
int engineHost(int code, long) {
  if (code == ZQ_CB_SET_OPTIONS) {
    zq_encorder_opt_I("i", g_input);
    zq_encorder_opt_I("acodec", "libmp3lame");
    zq_encorder_opt_I("ab", "128000");
  }
  return 0;
}

// Runs argv, returns its CPU seconds (user + system), or -1 when it failed.
double runMeasured(const std::vector<std::string>& args, std::string* output = nullptr) {
  // The pointers lead into the strings of args, which outlive the spawn; the closing null marks
  // the end of the list.
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int fds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output) {
    if (pipe(fds) != 0) return -1;
    // The child's standard output becomes the pipe's write end. The child has no use for the read
    // end and closes it.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
  }
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (output) {
    // Without this close, read would never report the end, as this process would still hold a
    // write end. Reading comes before wait4, because a child blocked on a full pipe could not
    // exit.
    close(fds[1]);
    char buf[256];
    ssize_t n;
    while (rc == 0 && (n = read(fds[0], buf, sizeof buf)) > 0) output->append(buf, n);
    close(fds[0]);
  }
  if (rc != 0) return -1;
  int status = 0;
  rusage usage{};
  // Death by a signal counts as failure just like a non-zero exit code, so a broken run never
  // passes as a fast one.
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  // 1 s and 500000 us of user time with 0 s and 250000 us of system time give 1.75.
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
         usage.ru_stime.tv_usec / 1e6;
}

double duration(const std::string& path) {
  std::string out;
  if (runMeasured(
          {"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path},
          &out) < 0)
    return -1;
  // atof stops at the newline that ffprobe prints after the number.
  return std::atof(out.c_str());
}

// Takes a copy, so the caller's order is kept. The list must not be empty; for three runs 3 / 2
// picks index 1, so {2.0, 1.8, 1.9} gives 1.9.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // The comparison starts this same program in this mode, so the engine runs in a process of its
  // own and wait4 measures it exactly as it does ffmpeg.
  if (argc == 4 && std::strcmp(argv[1], "--engine") == 0) {
    zq_encorder_init();
    g_input = argv[2];
    return zq_encodrder_start(engineHost, argv[3]) == 0 ? 0 : 1;
  }
  std::string dir;
  if (argc > 1) {
    dir = argv[1];
  } else {
    char templ[] = "/tmp/earmark-mp3-bench-XXXXXX";
    if (!mkdtemp(templ)) return 1;
    dir = templ;
  }
  // posix_spawnp looks up a name without a slash in PATH, so the program has to be started by its
  // path or be found there.
  const std::string self = argv[0];
  const std::string input = dir + "/input.mp3";
  std::printf("making a 10-minute 44.1 kHz stereo MP3 ...\n");
  if (runMeasured({"ffmpeg",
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
                   "192k",
                   input}) < 0) {
    std::fprintf(stderr, "could not make the input\n");
    return 1;
  }
  const std::string ours = dir + "/engine.mp3", theirs = dir + "/ffmpeg.mp3";
  std::vector<double> engineCpu, ffmpegCpu;
  for (int run = 0; run < 3; ++run) {
    double e = runMeasured({self, "--engine", input, ours});
    double f = runMeasured({"ffmpeg", "-nostdin", "-y", "-v", "error", "-i", input, "-c:a",
                            "libmp3lame", "-b:a", "128k", theirs});
    if (e < 0 || f < 0) {
      std::fprintf(stderr, "a run failed (engine %.2f, ffmpeg %.2f)\n", e, f);
      return 1;
    }
    std::printf("run %d: engine %.3f s CPU, ffmpeg %.3f s CPU\n", run + 1, e, f);
    engineCpu.push_back(e);
    ffmpegCpu.push_back(f);
  }
  double ratio = median(engineCpu) / median(ffmpegCpu);
  double dOurs = duration(ours), dTheirs = duration(theirs);
  // An MP3 frame here holds 1152 samples, 0.026122 s at 44100 Hz; the outputs may differ by up to
  // this much.
  const double frame = 1152.0 / 44100.0;
  std::printf("median CPU: engine %.3f s, ffmpeg %.3f s, ratio %.3f (target <= 1.05): %s\n",
              median(engineCpu), median(ffmpegCpu), ratio, ratio <= 1.05 ? "met" : "NOT met");
  std::printf(
      "output durations: engine %.6f s, ffmpeg %.6f s, difference %.6f s (one frame %.6f s): %s\n",
      dOurs, dTheirs, dOurs - dTheirs, frame,
      std::abs(dOurs - dTheirs) <= frame ? "met" : "NOT met");
  // A missed target is only printed; the exit code is 1 when the set-up or a run fails.
  return 0;
}
