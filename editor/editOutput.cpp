/*
 * Builds output paths by plain text handling, and asks the file system only in the run checks and
 * when making the folder. The path from runOutputPath() is the one checkRun() judges, together
 * with the path as the user gave it. A NeedsFolder answer is settled by createOutputFolder()
 * before the run. The option functions map a format name to engine settings without regard to
 * case.
 */
#include "editOutput.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace editOutput {
namespace {

std::string lower(std::string s) {
  // The unsigned char parameter matters: tolower() is undefined for negative values, which bytes
  // of UTF-8 text can be.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::string fileNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An existing folder (a link to one included), or a path whose last part
// names no file: "/a/", "/a/.", "/a/..".
bool namesFolder(const std::string& path) {
  const std::string name = fileNameOf(path);
  if (name.empty() || name == "." || name == "..") return true;
  // With an error code the query does not throw; a path that cannot be examined counts as no
  // folder.
  std::error_code ec;
  return fs::is_directory(path, ec);
}

}  // namespace

std::string extensionOf(const std::string& path) {
  const std::string name = fileNameOf(path);
  const size_t dot = name.rfind('.');
  // A leading dot marks a hidden file, not an extension: ".mp3" gives "", while "a.tar.gz" gives
  // "gz".
  return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
}

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  // The root keeps its slash, or "/a.mp3" would seem to have no folder.
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string defaultOutputPath(const std::string& folder, const std::string& inputPath,
                              const std::string& dateStamp) {
  const std::string name = fileNameOf(inputPath);
  const std::string ext = extensionOf(inputPath);
  // The extra 1 removes the dot: "song.mp3" with stamp "S" in "/out" becomes "/out/song_S.mp3".
  const std::string base = ext.empty() ? name : name.substr(0, name.size() - ext.size() - 1);
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  path += base + "_" + dateStamp;
  if (!ext.empty()) path += "." + ext;
  return path;
}

std::string runOutputPath(const std::string& outField, const std::string& extName) {
  // "a.MP3" stays as it is for "mp3", but "a.wav" becomes "a.wav.mp3": the old extension is kept,
  // not replaced.
  if (extName.empty() || lower(extName) == lower(extensionOf(outField))) return outField;
  return outField + "." + extName;
}

// The first failing check wins, so the order decides which message the user sees.
Check checkRun(const RunFacts& facts) {
  if (!facts.hasAudio) return Check::NoAudio;
  if (!facts.hasClips) return Check::NoClips;
  if (!facts.hasValidClip) return Check::NoValidClips;
  // A relative path would land wherever the program was started.
  const std::string& given = facts.given.empty() ? facts.output : facts.given;
  if (given.empty() || given.front() != '/') return Check::NoOutput;
  if (namesFolder(given)) return Check::OutputIsFolder;
  const std::string& output = facts.output;
  if (output.empty() || output.front() != '/') return Check::NoOutput;
  if (namesFolder(output)) return Check::OutputIsFolder;
  std::error_code ec;
  if (fs::exists(fs::status(output, ec))) {
    // Compares the files themselves, so the input reached through a link or another spelling is
    // recognised. This has to come before OutputExists, which the user may confirm.
    if (fs::equivalent(output, facts.input, ec)) return Check::OutputIsInput;
    return Check::OutputExists;
  }
  // equivalent() needs an existing file, so for an output not there yet the resolved paths are
  // compared instead.
  if (fs::weakly_canonical(output, ec) == fs::weakly_canonical(facts.input, ec))
    return Check::OutputIsInput;
  const std::string folder = folderOf(output);
  if (!folder.empty() && !fs::is_directory(folder, ec)) return Check::NeedsFolder;
  return Check::Ok;
}

std::string checkMessage(Check check) {
  struct Text {
    Check check;
    const char* text;
  };
  static const Text kTexts[] = {
      {Check::NoAudio, "The file has no audio streams."},
      {Check::NoClips, "No audio clips found"},
      {Check::NoValidClips, "No valid clips found"},
      {Check::NoOutput, "Please select output folder"},
      {Check::OutputIsFolder, "Please specify the file name"},
      {Check::OutputIsInput,
       "The output file is the input file. Please choose another output file."},
  };
  // Ok, OutputExists and NeedsFolder have no row and give an empty text, as they do not refuse the
  // run.
  for (const Text& t : kTexts)
    if (t.check == check) return t.text;
  return {};
}

bool createOutputFolder(const std::string& output, std::string* error) {
  const std::string folder = folderOf(output);
  if (folder.empty()) return true;
  std::error_code ec;
  fs::create_directories(folder, ec);
  // The result of create_directories() is not used, because it is also false when the folder
  // already exists; the error code and a second look decide.
  if (ec || !fs::is_directory(folder)) {
    if (error) *error = ec ? ec.message() : "The folder [" + folder + "] could not be created.";
    return false;
  }
  return true;
}

Options formatOptions(const std::string& formatName) {
  struct Row {
    const char* format;
    const char* name;
    const char* value;  // null: no option
  };
  static const Row kRows[] = {
      {"m4a", "f", "mp4"},
      {"m4r", "f", "mp4"},
      {"ogg", "acodec", "libvorbis"},
      {"mp3", "acodec", "libmp3lame"},
      {"matroska", "acodec", "libmp3lame"},
      {"aac", "acodec", "libfaac"},
      {"aiff", "acodec", "pcm_s16le"},
      {"au", nullptr, nullptr},
  };
  const std::string name = lower(formatName);
  // "au" needs its empty row: without it the fallback below would name "au" as a codec.
  for (const Row& r : kRows)
    if (name == r.format) return r.value ? Options{{r.name, r.value}} : Options{};
  // A format outside the table serves as its own codec name: "AC3" gives acodec "ac3".
  return {{"acodec", name}};
}

std::string bitrateOption(const std::string& formatName, int audioBitrate) {
  if (lower(formatName) == "au" || audioBitrate <= 0) return {};
  return std::to_string(audioBitrate);
}

}  // namespace editOutput
