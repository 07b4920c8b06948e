/*
 * Builds command lines for ffmpeg and ffprobe and runs them through one helper. A failed command
 * becomes an empty string, or -1 for a duration, so callers must check the result before using it.
 */
#include "media_fixtures.h"

#include "test_env.h"

#include <cstdlib>
#include <string>

namespace earmark::test {

namespace {

int run(const std::vector<std::string>& args, std::string* output) {
  // The pointers borrow from args, which must stay unchanged until the command returns. The null
  // entry marks the end of the list.
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  return runCommand(argv.data(), output);
}

}  // namespace

std::string makeMedia(const std::string& name, const std::vector<std::string>& args) {
  std::string path = caseDir() + "/" + name;
  std::vector<std::string> cmd = {"ffmpeg", "-nostdin", "-y", "-v", "error"};
  cmd.insert(cmd.end(), args.begin(), args.end());
  // The output path comes last because ffmpeg applies options to the file that follows them. Its
  // extension picks the container unless args name one with -f.
  cmd.push_back(path);
  return run(cmd, nullptr) == 0 ? path : "";
}

std::string makeTone(const std::string& name, double seconds, int rate, int channels,
                     const std::vector<std::string>& extra) {
  std::vector<std::string> args = {"-f",
                                   "lavfi",
                                   "-i",
                                   "sine=frequency=440:sample_rate=" + std::to_string(rate) +
                                       ":duration=" + std::to_string(seconds),
                                   "-ac",
                                   std::to_string(channels)};
  // The extra options follow the input, so they act on the output and can name an encoder.
  args.insert(args.end(), extra.begin(), extra.end());
  return makeMedia(name, args);
}

std::string probe(const std::string& path, const std::string& entry, const std::string& stream) {
  std::vector<std::string> cmd = {"ffprobe", "-v", "error"};
  if (!stream.empty()) {
    cmd.push_back("-select_streams");
    cmd.push_back(stream);
  }
  // This output format drops section wrappers and key names, which leaves bare values, one per
  // line.
  cmd.insert(cmd.end(),
             {"-show_entries", entry, "-of", "default=noprint_wrappers=1:nokey=1", path});
  std::string out;
  if (run(cmd, &out) != 0) return "";
  size_t end = out.find('\n');
  return end == std::string::npos ? out : out.substr(0, end);
}

double probeDuration(const std::string& path) {
  std::string d = probe(path, "format=duration");
  return d.empty() || d == "N/A" ? -1 : std::atof(d.c_str());
}

}  // namespace earmark::test
