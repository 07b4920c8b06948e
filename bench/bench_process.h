// Child processes of the benchmarks: the reference pipelines (parec into
// ffmpeg) and the tools whose output a benchmark reads (pactl, ffprobe).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace earmark::bench {

// Starts args (looked up on PATH) with `in` as its standard input and `out`
// as its standard output when they are not -1, and no other descriptor of
// ours; quiet sends its standard error to /dev/null. -1 when it cannot start.
pid_t spawnProcess(const std::vector<std::string>& args, int in, int out, bool quiet);
// Runs args to its end and returns what it wrote on its standard output
// (its errors go to /dev/null).
std::string commandOutput(const std::vector<std::string>& args);

}  // namespace earmark::bench
