// The probe (myGetMediaType) over 200 generated files, in-process, against a
// plain loop of avformat_open_input + avformat_find_stream_info over the same
// files; prints the ratio of their CPU times after the runs.
#include "zqmediainfo.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

extern "C" {
#include <libavformat/avformat.h>
}

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Filled by makeFiles before the benchmarks start; both then go through the same files in the same
// order.
std::vector<std::string> g_files;

// Taken by value so that data() gives the writable pointers posix_spawnp wants, without a cast.
// True only if the program started and exited with 0.
bool run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Eight kinds of files, 25 of each: made once with ffmpeg, then copied.
bool makeFiles(const std::string& dir) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> kinds = {
      {"mp3", {"-c:a", "libmp3lame"}}, {"m4a", {"-c:a", "aac"}},
      {"ogg", {"-c:a", "libvorbis"}},  {"wav", {"-c:a", "pcm_s16le"}},
      {"flac", {"-c:a", "flac"}},      {"mka", {"-c:a", "libmp3lame"}},
      {"ac3", {"-c:a", "ac3"}},        {"aiff", {"-c:a", "pcm_s16be"}},
  };
  for (const auto& [ext, codec] : kinds) {
    std::string first = dir + "/0." + ext;
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-y",
                                     "-v",     "error",    "-f",
                                     "lavfi",  "-i",       "sine=frequency=500:duration=5",
                                     "-ac",    "2"};
    args.insert(args.end(), codec.begin(), codec.end());
    args.push_back(first);
    if (!run(args)) return false;
    for (int i = 0; i < 25; ++i) {
      std::string path = dir + "/" + std::to_string(i) + "." + ext;
      // Number 0 is the file ffmpeg has just made, so only 1 to 24 are copied. Eight kinds of 25
      // make the 200 files at the cost of eight ffmpeg runs.
      if (i) fs::copy_file(first, path, fs::copy_options::overwrite_existing);
      g_files.push_back(path);
    }
  }
  return true;
}

void BM_myGetMediaType(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& path : g_files) {
      int type = 0;
      myMediaInfo* info = myGetMediaType(path.c_str(), type);
      benchmark::DoNotOptimize(info);
      // The result is a malloc block owned by the caller. It is freed inside the timed loop, so
      // its release is part of the measured cost, as closing the file is in the plain loop.
      std::free(info);
    }
  }
  // Items are files, so the rate shown is files per second.
  state.SetItemsProcessed(state.iterations() * g_files.size());
}

void BM_plainOpenAndFindStreamInfo(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& path : g_files) {
      AVFormatContext* ic = nullptr;
      // On failure avformat_open_input frees the context itself, so only an opened file is
      // analysed and closed.
      if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) == 0) {
        avformat_find_stream_info(ic, nullptr);
        avformat_close_input(&ic);
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * g_files.size());
}

// The five repetitions are what produce the median that RatioReporter looks for; a single run
// would yield no such aggregate.
BENCHMARK(BM_myGetMediaType)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_plainOpenAndFindStreamInfo)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Keeps the median CPU time of each benchmark for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Keyed by the bare function name, without the suffixes added for repetitions, so main can look
  // it up by the name in the source.
  std::map<std::string, double> medianCpu;
  void ReportRuns(const std::vector<Run>& runs) override {
    // Only the median rows are kept. Both benchmarks use the same time unit, so it cancels out in
    // the ratio.
    for (const Run& r : runs)
      if (r.aggregate_name == "median")
        medianCpu[r.run_name.function_name] = r.GetAdjustedCPUTime();
    // The base class still prints its usual table; without this call the console would show only
    // the ratio.
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  char templ[] = "/tmp/earmark-probe-bench-XXXXXX";
  if (!mkdtemp(templ) || !makeFiles(templ)) {
    std::fprintf(stderr, "could not make the files\n");
    return 1;
  }
  av_log_set_level(AV_LOG_ERROR);  // the ac3 demuxer warns on every open
  // Removes the library's own flags, such as a filter, from argv before the run.
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double probe = reporter.medianCpu["BM_myGetMediaType"];
  double plain = reporter.medianCpu["BM_plainOpenAndFindStreamInfo"];
  // A name that was not run, for instance because of a filter, reads as 0 from the map; the test
  // avoids dividing by it. Medians of 55 ms and 50 ms give 1.100, within the target.
  if (plain > 0) {
    double ratio = probe / plain;
    std::printf("myGetMediaType / plain open loop over %zu files: %.3f (target <= 1.2): %s\n",
                g_files.size(), ratio, ratio <= 1.2 ? "met" : "NOT met");
  }
  fs::remove_all(templ);
  return 0;
}
