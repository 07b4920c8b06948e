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
  const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  const std::string stem = hasExt ? path.substr(0, dot) : path;
  const std::string ext = hasExt ? path.substr(dot) : std::string();
  std::string candidate = path;
  for (int n = 1; taken(candidate); ++n) candidate = stem + "(" + std::to_string(n) + ")" + ext;
  return candidate;
}

}  // namespace outputpath
