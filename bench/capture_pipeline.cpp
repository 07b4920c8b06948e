// Four paths, each opened by a 48 kHz float stereo stream and joined by a
// 44.1 kHz s16 stereo stream (20 ms chunks), go through the queues,
// unification, mixing and the shared region into four reader processes.
//
//   BM_ClosedLoop/S   S seconds of audio per path, as fast as the flow control
//                     lets the producer go (it waits when a path is refused).
//   BM_RealTime/S     S seconds at real-time pace: losses, entry-to-read delay,
//                     CPU of both sides.
// Run: capture_pipeline_bench [--benchmark_filter=ClosedLoop]
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include "fixtures.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bufferManager.h"
#include "recvShareMemory.h"
#include "shareRegion.h"

namespace {

constexpr int kPaths = 4;
constexpr int kMaxChunks = 60 * 50 * 5;  // up to 300 s of 20 ms chunks
constexpr uint32_t kFramesA = 960;       // 20 ms at 48 kHz
constexpr uint32_t kFramesB = 882;       // 20 ms at 44.1 kHz
constexpr uint64_t kStreamA = 1, kStreamB = 2;

// Written by the producer and the readers across fork, in an anonymous shared mapping.
struct Exchange {
  std::atomic<int64_t> entryMicros[kPaths][kMaxChunks];
  float delayMillis[kPaths][kMaxChunks];
  std::atomic<int> chunksRead[kPaths];
  std::atomic<long> recordsRead[kPaths];
  std::atomic<int> expectedChunks;
  double readerCpu[kPaths];
};

int64_t nowMicros() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// Scheduler-accounted CPU time of all threads of this process (rusage is tick-sampled).
double selfCpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Peak resident set of this process since the last reset, in MiB.
double peakRssMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

// Freed heap goes back to the system first, so one run does not inherit the last one's peak.
void resetPeakRss() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
}

// The encoder side of one path: counts delivered frames and times each opening-stream chunk.
[[noreturn]] void reader(const std::string& name, int path, Exchange* x) {
  std::unique_ptr<shareRegion> region(shareRegion::attach(name));
  if (!region) _exit(2);
  recvShareMemory recv(region->base(), uint32_t(getpid()), uint64_t(path) + 1, 0);
  uint64_t frames = 0;
  int next = 0;
  while (next < x->expectedChunks.load()) {
    std::unique_ptr<sendData> d(recv.receive(2'000'000));
    if (!d) break;  // nothing for 2 s: the rest was lost
    const audioBuffer* b = d->getAudioBuffer();
    if (!b) continue;
    frames += b->dataCount() / 8;
    x->recordsRead[path].fetch_add(1);
    const int64_t now = nowMicros();
    while (next < x->expectedChunks.load() && uint64_t(next + 1) * kFramesA <= frames) {
      x->delayMillis[path][next] = float(now - x->entryMicros[path][next].load()) / 1000.0f;
      ++next;
    }
    x->chunksRead[path].store(next);
  }
  x->readerCpu[path] = selfCpuSeconds();
  _exit(0);
}

struct Run {
  double wallSeconds = 0;
  double captureCpu = 0;
  double readerCpu = 0;
  double peakMiB = 0;
  long refused = 0;
  int chunksRead[kPaths] = {};
  long recordsRead = 0;
  double peakQueuedMiB = 0;  // most bytes held in queues and containers at once
  double sendThreadCpu =
      0;  // the send thread alone (the rest is the producer standing in for the engine)
  std::vector<float> delays;
};

Run runPipeline(int seconds, bool realTime) {
  const int chunks = std::min(seconds * 50, kMaxChunks);
  auto* x = static_cast<Exchange*>(
      mmap(nullptr, sizeof(Exchange), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  x->expectedChunks = chunks;
  const std::string name = "/earmark-bench-" + std::to_string(getpid());
  std::unique_ptr<shareRegion> region(shareRegion::create(name));
  if (!region) std::abort();

  Run run;
  resetPeakRss();
  auto manager = std::make_unique<bufferManager>(region->base());
  pid_t readers[kPaths];
  for (int p = 0; p < kPaths; ++p)
    if ((readers[p] = fork()) == 0) reader(name, p, x);

  const AudioStreamBasicDescription fa = fixtures::floatStereo(48000),
                                    fb = fixtures::s16Stereo(44100);
  std::vector<float> samplesA(kFramesA * 2);
  std::vector<int16_t> samplesB(kFramesB * 2);
  for (uint32_t i = 0; i < kFramesA; ++i)
    samplesA[2 * i] = samplesA[2 * i + 1] = 0.3f * float(std::sin(i * 0.05));
  for (uint32_t i = 0; i < kFramesB; ++i)
    samplesB[2 * i] = samplesB[2 * i + 1] = int16_t(8000 * std::sin(i * 0.07));
  AudioBufferList listA{1, {{2, kFramesA * 8, samplesA.data()}}};
  AudioBufferList listB{1, {{2, kFramesB * 4, samplesB.data()}}};

  for (int p = 0; p < kPaths; ++p) {
    const uint64_t path = uint64_t(p) + 1;
    manager->addItem(path);
    manager->addItemAudioParam(path, fa);
    auto param = std::make_unique<sendData>(
        path, 0, 0, kMsgEncodeParam, 1,
        encodeParam::make("wav", "pcm_f32le", "/dev/null", 48000, 2, 0), 0);
    param->setFlag(true);
    manager->addFirstData(param);
  }

  // Samples what the paths hold, to tell queued audio from the pipeline's own memory.
  std::atomic<bool> done{false};
  std::thread sampler([&] {
    while (!done.load()) {
      uint64_t held = 0;
      for (int p = 0; p < kPaths; ++p) held += manager->pendingBytes(uint64_t(p) + 1);
      run.peakQueuedMiB = std::max(run.peakQueuedMiB, double(held) / (1 << 20));
      std::this_thread::sleep_for(std::chrono::milliseconds(realTime ? 50 : 2));
    }
  });
  const double cpu0 = selfCpuSeconds();
  const int64_t start = nowMicros();
  manager->startSendThread();
  // A refused chunk is lost at real-time pace (the audio-chunk thread drops it);
  // in the closed loop the producer waits and offers it again.
  auto offer = [&](std::unique_ptr<sendData> d) {
    while (!manager->addSendData(d)) {
      ++run.refused;
      if (realTime) return;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  };
  for (int k = 0; k < chunks; ++k) {
    if (realTime) {
      const int64_t due = start + int64_t(k) * 20000;
      const int64_t wait = due - nowMicros();
      if (wait > 0) std::this_thread::sleep_for(std::chrono::microseconds(wait));
    }
    const uint64_t stamp = uint64_t(k) * 20000;
    for (int p = 0; p < kPaths; ++p) {
      const uint64_t path = uint64_t(p) + 1;
      x->entryMicros[p][k].store(nowMicros());
      offer(std::make_unique<sendData>(path, 1, kStreamA, kMsgAudioData, 1,
                                       new audioData(&fa, &listA), stamp));
      offer(std::make_unique<sendData>(path, 1, kStreamB, kMsgAudioData, 1,
                                       new audioData(&fb, &listB), stamp));
    }
  }
  for (int p = 0; p < kPaths; ++p) manager->flushPath(uint64_t(p) + 1);
  done.store(true);
  sampler.join();

  for (int p = 0; p < kPaths; ++p) {
    int status = 0;
    waitpid(readers[p], &status, 0);
    run.readerCpu += x->readerCpu[p];
  }
  run.wallSeconds = double(nowMicros() - start) * 1e-6;
  clockid_t sendClock;
  if (pthread_getcpuclockid(manager->sendThreadID(), &sendClock) == 0) {
    timespec t;
    clock_gettime(sendClock, &t);
    run.sendThreadCpu = double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
  }
  manager->stopSendThread();
  run.captureCpu = selfCpuSeconds() - cpu0;
  run.peakMiB = peakRssMiB();
  for (int p = 0; p < kPaths; ++p) {
    run.chunksRead[p] = x->chunksRead[p].load();
    run.recordsRead += x->recordsRead[p].load();
    run.delays.insert(run.delays.end(), x->delayMillis[p], x->delayMillis[p] + run.chunksRead[p]);
  }
  manager.reset();
  region.reset();
  shareRegion::unlinkName(name);
  munmap(x, sizeof(Exchange));
  return run;
}

// EARMARK_BENCH_SECONDS overrides the run length (for quick looks and profiling).
int runSeconds(const benchmark::State& state) {
  const char* env = std::getenv("EARMARK_BENCH_SECONDS");
  const int s = env ? std::atoi(env) : int(state.range(0));
  return std::max(1, std::min(s, kMaxChunks / 50));
}

double percentile(std::vector<float> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))];
}

void BM_ClosedLoop(benchmark::State& state) {
  const int seconds = runSeconds(state);
  for (auto _ : state) {
    Run r = runPipeline(seconds, false);
    state.SetIterationTime(r.wallSeconds);
    state.counters["capture_cpu_ms_per_audio_s_path"] = r.captureCpu * 1000 / (seconds * kPaths);
    state.counters["audio_s_per_wall_s_path"] = seconds / r.wallSeconds;
    state.counters["reader_cpu_ms_per_audio_s_path"] = r.readerCpu * 1000 / (seconds * kPaths);
    state.counters["peak_rss_MiB"] = r.peakMiB;
    state.counters["peak_queued_MiB"] = r.peakQueuedMiB;
    int lost = 0;
    for (int p = 0; p < kPaths; ++p) lost += seconds * 50 - r.chunksRead[p];
    state.counters["chunks_lost"] = lost;
  }
}

void BM_RealTime(benchmark::State& state) {
  const int seconds = runSeconds(state);
  for (auto _ : state) {
    Run r = runPipeline(seconds, true);
    state.SetIterationTime(r.wallSeconds);
    int lost = 0;
    for (int p = 0; p < kPaths; ++p) lost += seconds * 50 - r.chunksRead[p];
    state.counters["chunks_lost"] = lost;
    state.counters["refused"] = double(r.refused);
    state.counters["delay_p50_ms"] = percentile(r.delays, 0.5);
    state.counters["delay_p99_ms"] = percentile(r.delays, 0.99);
    state.counters["capture_cpu_pct"] = 100 * r.captureCpu / r.wallSeconds;
    state.counters["send_thread_cpu_pct"] = 100 * r.sendThreadCpu / r.wallSeconds;
    state.counters["reader_cpu_pct"] = 100 * r.readerCpu / r.wallSeconds;
    state.counters["peak_rss_MiB"] = r.peakMiB;
    state.counters["records_per_s_path"] = double(r.recordsRead) / (r.wallSeconds * kPaths);
  }
}

}  // namespace

BENCHMARK(BM_ClosedLoop)
    ->Arg(60)
    ->Arg(300)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RealTime)->Arg(60)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
