// Whether a file can be opened in the editor, and why not: a local regular
// file that the probe takes as audio without video, in a format the format
// table edits. The command line and the bus check a path with it before it
// reaches the Editor tab. Qt-free.
#pragma once

#include "VideoInfo.h"

#include <memory>
#include <string>

namespace editInput {

enum class Verdict {
  Ok,
  NotAbsolute,  // a path handed over the bus must be absolute
  Missing,      // nothing at the path
  NotAFile,     // a folder, a device, a pipe
  NotAudio,     // not a media file, no audio stream, or a video
  NotEditable,  // audio in a format the editor does not write (WAV, FLAC)
};

struct Checked {
  Verdict verdict = Verdict::Missing;
  std::unique_ptr<VideoInfo> probe;  // set only with Ok
};

// `path` made absolute against `workingDir` (no symbolic link is resolved);
// an absolute path is only normalised.
std::string absolutePath(const std::string& path, const std::string& workingDir);
// The probe of an absolute local path with its verdict.
Checked check(const std::string& path);
// What to tell the user; "" for Ok.
std::string message(Verdict verdict, const std::string& path);

}  // namespace editInput
