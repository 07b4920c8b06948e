// CPU cost of recording one application to MP3 at 128 kbit/s: the engine and
// the encoder program against `parec --monitor-stream | ffmpeg` on the same
// sink input at the same time. Prints the CPU seconds of each side and their
// ratio. Run under scripts/with-services (bench/engine_record_cpu.sh does).
#include "JxAudioEngine.h"
#include "bench_process.h"
#include "capture_side.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Set only after the server has started and dropped before it stops, so a callback may find it
// null. The callbacks use it under g_sideMutex, and main creates and resets it under the same
// lock.
std::unique_ptr<earmark::test::CaptureSide> g_side;
std::mutex g_sideMutex;
// 0 until main has added the application; onStatus and onAudio ignore messages for other paths.
std::atomic<uint32_t> g_path{0};
// 0 until the encoder reports itself open; the sampler thread reads nothing before that. It keeps
// its value after the close, when processCpu answers with a negative number.
std::atomic<uint32_t> g_encoderPid{0};
std::atomic<bool> g_streamAdded{false}, g_appEnded{false}, g_encoderClosed{false};
// As the recorder does: the encoder starts with the first chunk; chunks before it are dropped.
std::atomic<bool> g_firstChunk{false}, g_routing{false};

void onStatus(uint32_t path, int32_t, uint32_t, uint64_t, uint32_t, uint32_t message) {
  if (path != g_path) return;
  if (message == JX_RECORDER_MSG_STREAM_ADDED) g_streamAdded = true;
  if (message == JX_RECORDER_MSG_APP_ENDED) g_appEnded = true;
}

int onAudio(uint32_t path, int32_t, uint32_t, uint64_t stream, uint32_t, uint32_t, uint64_t,
            const AudioStreamBasicDescription* format, const AudioBufferList* list) {
  if (path != g_path) return -1;
  // Set before the g_routing test: main waits for this flag before it turns routing on. Set after
  // the test, it would stay false and main would wait out its full 10 s.
  g_firstChunk = true;
  if (!g_routing) return -1;
  std::lock_guard<std::mutex> lock(g_sideMutex);
  if (g_side) g_side->addChunk({path}, format, list, stream);
  return 0;
}

void onEncoder(uint32_t path, uint32_t pid, uint64_t, uint32_t message) {
  std::lock_guard<std::mutex> lock(g_sideMutex);
  if (!g_side) return;
  if (message == JX_ENCODER_MSG_OPENED) {
    g_encoderPid = pid;
    g_side->encoderOpened(path);
  } else if (message == JX_ENCODER_MSG_CLOSED) {
    g_side->encoderClosed(path);
    g_encoderClosed = true;
  }
}

// utime + stime of a running process, in seconds; negative when it is gone.
double processCpu(pid_t pid) {
  // stdio, not iostreams: the read fails with ESRCH once the process is gone.
  std::string stat;
  if (FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r")) {
    char buf[1024];
    size_t n = std::fread(buf, 1, sizeof buf, f);
    stat.assign(buf, n);
    std::fclose(f);
  }
  // The program name in parentheses may itself hold spaces or a ')', so the fixed fields are
  // counted from the last ')'. Adding 2 skips the parenthesis and the space, which puts the scan
  // on the state letter.
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  unsigned long utime = 0, stime = 0;
  // Fields 14 and 15; the scan starts at field 3 (state).
  if (std::sscanf(stat.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu",
                  &utime, &stime) != 2)
    return -1;
  // The kernel counts in clock ticks: at 100 ticks per second, utime 150 and stime 50 give 2.0 s.
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

double selfCpu() {
  // RUSAGE_SELF sums all threads of this process, so the sampler's share is in it too and main
  // subtracts it. Child processes are not in it.
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double childCpu(const rusage& u) {
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::string firstSinkInput() {
  const std::string out = earmark::bench::commandOutput({"pactl", "list", "short", "sink-inputs"});
  // Keeps the first field of the first line, the input's index: "42<tab>7..." gives "42". No sink
  // input gives an empty string, which main treats as failure.
  return out.substr(0, out.find_first_of("\t \n"));
}

bool waitFor(const std::atomic<bool>& flag, double seconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // Looks every 100 ms, so a flag is noticed up to that much late. At the time limit the flag is
  // read once more, and callers that ignore the result simply go on.
  while (!flag && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return flag;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("earmark-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string tone = (dir / "earmark-bench-tone").string();
  fs::copy_file(TONE_PROGRAM, tone);
  const std::string entry = (dir / "tone.desktop").string();
  // The temporary stream is closed at the end of this statement, so the entry is complete on disk
  // before its path is given to the engine.
  std::ofstream(entry) << "[Desktop Entry]\nExec=" << tone << " --freq 440 --seconds " << seconds
                       << "\n";

  JxAudioRecordServerParams params{"RaZozavIdadiziv", "",        "", "", &onStatus, &onAudio,
                                   ENCODER_PROGRAM,   &onEncoder};
  JxAudioRecordServer_ClearnLostShareMemory((dir / "shmidtest.plist").c_str());
  JxAudioEncoder_SetGlobalShareMemorySize(JX_AUDIO_SHARE_MEMORY_SIZE);
  if (JxAudioRecordServer_StartWithStreamAudioEncoder(&params) != 0) {
    std::fprintf(stderr, "no audio server\n");
    return 1;
  }
  {
    std::lock_guard<std::mutex> lock(g_sideMutex);
    g_side = std::make_unique<earmark::test::CaptureSide>(
        static_cast<unsigned char*>(JxAudioEncodItemApp_GetUserShareMemoryIPCGlobalPtr()));
  }
  uint32_t path = JxAudioRecordItemApp_AddRecordItemApp(entry.c_str());
  g_path = path;
  const std::string earmarkFile = (dir / "earmark.mp3").string(),
                    ffmpegFile = (dir / "ffmpeg.mp3").string();
  // Taken after the server start and the set-up of g_side, so their CPU time stays out of the
  // engine's figure.
  const double cpuBefore = selfCpu();
  JxAudioRecordItemApp_StartRecordApp(path);
  JxAudioRecordItemApp_LoadClientApp(path);
  if (!waitFor(g_streamAdded, 10)) {
    std::fprintf(stderr, "the application's stream did not appear\n");
    return 1;
  }
  // Asked only once the stream has been reported, since pactl lists just the inputs that exist at
  // that moment.
  const std::string input = firstSinkInput();
  int fds[2];
  if (input.empty() || pipe(fds) != 0) return 1;
  using earmark::bench::spawnProcess;
  pid_t parec = spawnProcess({"parec", "--monitor-stream=" + input, "--format=float32le",
                              "--rate=48000", "--channels=2", "--latency-msec=20"},
                             -1, fds[1], true);  // it reports the input's end as an error
  pid_t ffmpeg = spawnProcess({"ffmpeg", "-v", "error", "-y", "-f", "f32le", "-ar", "48000", "-ac",
                               "2", "-i", "-", "-c:a", "libmp3lame", "-b:a", "128k", ffmpegFile},
                              fds[0], -1, false);
  // Both ends now belong to the children. ffmpeg sees the end of its input only when every write
  // end is closed; a copy kept here would make the wait for ffmpeg hang.
  close(fds[0]);
  close(fds[1]);
  waitFor(g_firstChunk, 10);
  // The path's parameters must be in place before g_routing lets onAudio pass chunks to g_side.
  // Codec, rate, channels and bit rate match those of the ffmpeg command.
  g_side->addParameters(path, {"mp3", "mp3", "libmp3lame", 48000, 2, 128000}, earmarkFile);
  g_routing = true;
  JxAudioEncodItemApp_LoadEncoderAppEx(path, path);

  // The encoder's own CPU time, read while it runs (the engine reaps it).
  // The sampler's own CPU time is taken off this process's figure.
  double encoderCpu = 0, samplerCpu = 0;
  std::atomic<bool> sampling{true};
  // encoderCpu and samplerCpu are plain doubles: only this thread writes them, and main reads them
  // after the join.
  std::thread sampler([&] {
    while (sampling) {
      if (pid_t pid = pid_t(g_encoderPid.load())) {
        double c = processCpu(pid);
        // A negative value means the process has gone; the last good total is then kept.
        if (c >= 0) encoderCpu = c;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    timespec t{};
    // This clock belongs to the calling thread, so it has to be read here, before the sampler
    // ends.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    samplerCpu = double(t.tv_sec) + double(t.tv_nsec) / 1e9;
  });

  // The tone ends by itself after the given seconds; the 30 s on top bound the wait if no end is
  // reported.
  waitFor(g_appEnded, seconds + 30);
  JxAudioRecordItemApp_StopRecordApp(path);
  g_side->drained(3000);
  g_side->stop(path);
  // The exit of parec closes the pipe's last write end, which lets ffmpeg finish its file and
  // exit. Hence parec is waited for first.
  kill(parec, SIGINT);
  // wait4 reports each child separately; RUSAGE_CHILDREN would add up every child reaped so far,
  // pactl among them.
  rusage parecUse{}, ffmpegUse{};
  wait4(parec, nullptr, 0, &parecUse);
  wait4(ffmpeg, nullptr, 0, &ffmpegUse);
  // Sampling goes on until the encoder has closed, so its work on the end of the file is counted
  // as well.
  waitFor(g_encoderClosed, 10);
  sampling = false;
  sampler.join();
  const double engineCpu = selfCpu() - cpuBefore - samplerCpu;
  const size_t refused = g_side->refused();
  {
    // Under the lock no callback is in the middle of using the object, and later ones find null
    // and return.
    std::lock_guard<std::mutex> lock(g_sideMutex);
    g_side.reset();
  }
  JxAudioRecordItemApp_RemoveAllRecordItemApps();
  JxAudioRecordServer_Stop();

  // An engine at 0.5 s and an encoder at 0.7 s against 1.5 s for the pair print a ratio of 0.80.
  const double earmark = engineCpu + encoderCpu,
               reference = childCpu(parecUse) + childCpu(ffmpegUse);
  std::printf("recorded %.0f s of one application to MP3 at 128 kbit/s\n", seconds);
  std::printf(
      "earmark:       %.3f s CPU (engine and region writer %.3f, encoder %.3f), file %ju bytes\n",
      earmark, engineCpu, encoderCpu,
      uintmax_t(fs::exists(earmarkFile) ? fs::file_size(earmarkFile) : 0));
  std::printf("parec|ffmpeg:  %.3f s CPU (parec %.3f, ffmpeg %.3f), file %ju bytes\n", reference,
              childCpu(parecUse), childCpu(ffmpegUse),
              uintmax_t(fs::exists(ffmpegFile) ? fs::file_size(ffmpegFile) : 0));
  std::printf("region publications refused (the path's previous record not taken yet): %zu\n",
              refused);
  std::printf("ratio earmark / parec|ffmpeg: %.2f (target at most 1.00)\n",
              reference > 0 ? earmark / reference : 0.0);
  fs::remove_all(dir);
  return 0;
}
