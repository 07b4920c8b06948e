// Where an edit is written and how: the default output path, the path a run
// really writes, the checks before a run, and the engine options of the
// output format. Qt-free.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace editOutput {

// folder/<input base name>_<date stamp>.<input extension>
std::string defaultOutputPath(const std::string& folder, const std::string& inputPath,
                              const std::string& dateStamp);
// The extension after the file name's last dot; "" when none.
std::string extensionOf(const std::string& path);
// The folder part of a path ("" for a bare name).
std::string folderOf(const std::string& path);
// The output field's path with "." + extName appended when extName is set and
// differs (case ignored) from the path's own extension: what a run writes.
std::string runOutputPath(const std::string& outField, const std::string& extName);

// The checks of a run, in the order they are made.
enum class Check {
  Ok,
  NoAudio,         // "The file has no audio streams."
  NoClips,         // "No audio clips found"
  NoValidClips,    // "No valid clips found"
  NoOutput,        // "Please select output folder"
  OutputIsFolder,  // "Please specify the file name"
  OutputIsInput,   // the output would overwrite the input
  OutputExists,    // ask before overwriting
  NeedsFolder,     // the output's folder is created before the run
};
// Facts about the run the checks look at: `output` is the path that will be
// written, `given` the path as the user gave it, before runOutputPath() added
// an extension ("" when it is `output` itself).
struct RunFacts {
  bool hasAudio = false;
  bool hasClips = false;
  bool hasValidClip = false;
  std::string input;
  std::string output;
  std::string given;
};
// A folder is refused as given, before an extension made a file name of it
// ("Music" -> "Music.mp3", "Music/" -> "Music/.mp3"), and as written; the
// other checks look at the written path.
Check checkRun(const RunFacts& facts);
// The alert text of a refusing check; "" for the others.
std::string checkMessage(Check check);
// Creates the output's folder with its parents; false with the reason.
bool createOutputFolder(const std::string& output, std::string* error);

using Options = std::vector<std::pair<std::string, std::string>>;
// The output options of a format name (case ignored): "f" or "acodec".
Options formatOptions(const std::string& formatName);
// "%d" of the audio bit rate, or "" for "au" and for a rate of 0 or less.
std::string bitrateOption(const std::string& formatName, int audioBitrate);

}  // namespace editOutput
