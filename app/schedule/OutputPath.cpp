/*
 * Picks unoccupied output paths and derives stems and dated names by plain string work; only
 * taken() looks at the disk, and no file is created.
 */
#include "OutputPath.h"

#include <filesystem>

namespace outputpath {

bool taken(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

std::string freeName(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // The dot must lie past the first character after the last slash: "a.b/take" and "a/.wav" have
  // no extension and get "(1)" at the end, while "a/take.wav" becomes "a/take(1).wav".
  const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  const std::string stem = hasExt ? path.substr(0, dot) : path;
  const std::string ext = hasExt ? path.substr(dot) : std::string();
  std::string candidate = path;
  for (int n = 1; taken(candidate); ++n) candidate = stem + "(" + std::to_string(n) + ")" + ext;
  return candidate;
}

std::string stemOf(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string datedTakeName(const std::string& base, std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H-%M-%S", &local);
  return base + " " + stamp;
}

}  // namespace outputpath
