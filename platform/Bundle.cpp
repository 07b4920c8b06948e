/*
 * Resolves paths beside the executable, working the folder out on first use and keeping it under a
 * lock for later calls.
 */
#include "Bundle.h"

#include <limits.h>
#include <unistd.h>

#include <mutex>

namespace platform {
namespace {

std::mutex g_lock;
std::string g_dir;

std::string executableDir() {
  char buf[PATH_MAX];
  // readlink writes no terminator, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string path(buf, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string bundleDir() {
  std::lock_guard<std::mutex> hold(g_lock);
  if (g_dir.empty()) g_dir = executableDir();
  return g_dir;
}

void setBundleDir(const std::string& dir) {
  std::lock_guard<std::mutex> hold(g_lock);
  // An empty folder makes the next bundleDir() work it out again.
  g_dir = dir;
}

std::string bundleResource(const std::string& relative) {
  std::string dir = bundleDir();
  if (relative.empty()) return dir;
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir + relative;
}

}  // namespace platform
