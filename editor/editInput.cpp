/*
 * Decides whether a path can be edited by running checks from cheap to costly, where the first
 * failure sets the verdict. The probe comes after the file checks and is handed to the caller only
 * on success, which saves probing again. A relative path has to go through absolutePath() first,
 * since check() refuses it.
 */
#include "editInput.h"

#include "MyAudioType.h"
#include "VideoInfo.h"
#include "editOutput.h"

#include <sys/stat.h>

#include <filesystem>

namespace editInput {

namespace {

struct VerdictText {
  Verdict verdict;
  const char* text;  // after "<path>: "
};

const VerdictText kTexts[] = {
    {Verdict::NotAbsolute, "not an absolute path"},
    {Verdict::Missing, "no such file"},
    {Verdict::NotAFile, "not a regular file"},
    {Verdict::NotAudio, "not an audio file (no audio stream, a video, or not a media file)"},
    {Verdict::NotEditable,
     "this audio format cannot be edited (the Editor opens AAC, AC-3, AIFF, AU, M4A/MP4, MP3, "
     "Matroska and Ogg)"},
};

}  // namespace

// Works on the text alone: "../b.mp3" against "/home/a" gives "/home/b.mp3", whether or not it
// exists.
std::string absolutePath(const std::string& path, const std::string& workingDir) {
  namespace fs = std::filesystem;
  const fs::path given(path);
  const fs::path full = given.is_absolute() ? given : fs::path(workingDir) / given;
  return full.lexically_normal().string();
}

Checked check(const std::string& path) {
  Checked out;
  if (path.empty() || path.front() != '/') {
    out.verdict = Verdict::NotAbsolute;
    return out;
  }
  struct stat st {};
  // stat() follows links, so a link to a regular file passes. Any failure counts as Missing, a
  // folder that may not be searched included.
  if (::stat(path.c_str(), &st) != 0) {
    out.verdict = Verdict::Missing;
    return out;
  }
  if (!S_ISREG(st.st_mode)) {
    out.verdict = Verdict::NotAFile;
    return out;
  }
  auto probe = std::make_unique<VideoInfo>(path.c_str());
  if (!probe->is_valid_file() || probe->has_video_stream() || !probe->has_audio_stream()) {
    out.verdict = Verdict::NotAudio;
    return out;
  }
  const std::string ext = editOutput::extensionOf(path);
  if (MyAudioType().format(probe->get_format().c_str(), ext.c_str()).empty()) {
    out.verdict = Verdict::NotEditable;
    return out;
  }
  out.verdict = Verdict::Ok;
  out.probe = std::move(probe);
  return out;
}

std::string message(Verdict verdict, const std::string& path) {
  // Ok has no row in the table and falls through to the empty text.
  for (const VerdictText& t : kTexts)
    if (t.verdict == verdict) return path + ": " + t.text;
  return "";
}

}  // namespace editInput
