#include "Tool.h"

#include "Alert.h"
#include "StringsTable.h"
#include "zqprofile.h"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Being a static inside a function, the string is constructed on first use, so it is ready even
// for callers that run during static initialization.
std::string& exePathOverride() {
  static std::string dir;
  return dir;
}

std::string homeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

// Only the user's own home is expanded: "~/x" keeps its slash through substr(1), while "~name" is
// returned unchanged.
std::string expandTilde(const std::string& path) {
  if (path == "~") return homeFolder();
  if (path.rfind("~/", 0) == 0) return homeFolder() + path.substr(1);
  return path;
}

std::string xdgFolder(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  // The XDG base directory rules call for absolute paths, so a relative value is treated like an
  // unset one.
  if (value && value[0] == '/') return value;
  return homeFolder() + "/" + fallback;
}

// The music folder from user-dirs.dirs, as xdg-user-dir reads it:
// XDG_MUSIC_DIR="$HOME/Music" or an absolute path.
std::string xdgMusicFolder() {
  // Not ours to move aside: an unreadable one is only passed over.
  std::istringstream in(
      readWholeFile(xdgFolder("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs", kPlistMaxFileSize)
          .value_or(std::string()));
  std::string line, found;
  while (std::getline(in, line)) {
    size_t start = line.find_first_not_of(" \t");
    // 14 is the length of "XDG_MUSIC_DIR=". A commented line starts with '#' and fails the
    // comparison.
    if (start == std::string::npos || line.compare(start, 14, "XDG_MUSIC_DIR=") != 0) continue;
    std::string value = line.substr(start + 14);
    if (value.size() >= 2 && value.front() == '"') {
      size_t close = value.find('"', 1);
      if (close == std::string::npos) continue;
      value = value.substr(1, close - 1);
    }
    // The character after $HOME must be a slash or the end, so that a longer variable name such as
    // $HOMEDIR is not taken for it.
    if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/'))
      value = homeFolder() + value.substr(5);
    // The loop goes on after a match, so the last usable line wins, as it would if a shell read
    // the file.
    if (!value.empty() && value[0] == '/') found = value;
  }
  if (!found.empty()) return found;
  return homeFolder() + "/Music";
}

}  // namespace

std::string Tool::exePath() {
  if (!exePathOverride().empty()) return exePathOverride();
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return ".";
  return exe.parent_path().string();
}

void Tool::setExePath(const std::string& dir) { exePathOverride() = dir; }

std::string Tool::getAppName() {
  std::string dir = exePath();
  ZqProfilePath(dir.c_str());
  char name[kZqValueBufferSize];
  ZqProfileGetA("app", name);
  return name;
}

std::string Tool::getPath(FolderKind kind) {
  std::string base = kind == FolderKind::ApplicationSupport
                         ? xdgFolder("XDG_DATA_HOME", ".local/share")
                         : xdgMusicFolder();
  base = expandTilde(base);
  std::string name = getAppName();
  // Without a product name the bare base folder is returned, and the settings file then lies
  // directly in it.
  if (name.empty()) return base;
  if (base.empty() || base.back() != '/') base += '/';
  return base + name;
}

bool Tool::construcPath(const std::string& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) return true;
  // create_directories also returns false when the folder came into being after the first check,
  // so the check is repeated before reporting failure.
  return fs::create_directories(path, ec) || fs::is_directory(path, ec);
}

std::string Tool::GetProfileFileName() { return appSupportPath() + "/profile"; }

void Tool::writeProfile(const std::string& key, const PlistValue& value) {
  const std::string file = GetProfileFileName();
  auto stored = readPlistFile(file);
  PlistValue dict =
      stored && stored->isDict() ? std::move(*stored) : PlistValue(PlistValue::Dict{});
  dict.dict()[key] = value;
  writePlistFile(file, dict);  // a failed write is ignored
}

PlistValue Tool::readProfile(const std::string& key) {
  auto stored = readPlistFile(GetProfileFileName());
  if (!stored) return PlistValue();
  return (*stored)[key];
}

std::string Tool::getString(const std::string& key, const std::string& fallback,
                            const std::string& table) {
  static std::mutex lock;
  static std::map<std::string, StringsTable> tables;
  const std::string path = exePath() + "/strings/" + table + ".strings";
  // Held during loading as well, so two callers cannot load the same table twice. A table that
  // could not be read is kept as an empty one and not tried again.
  std::lock_guard<std::mutex> guard(lock);
  auto it = tables.find(path);
  if (it == tables.end()) it = tables.emplace(path, StringsTable::load(path)).first;
  if (const std::string* text = it->second.find(key)) return *text;
  return fallback.empty() ? key : fallback;
}

std::string Tool::getMessage(const std::string& key) { return getString(key, key, "Messages"); }

bool Tool::isFolderExist(const std::string& path, bool create) {
  if (path.empty() || path[0] != '/') {
    earmark::showAlert("", getMessage("Invalid \"Save Folder\" path."), {getMessage("ok")});
    return false;
  }
  std::error_code ec;
  if (fs::is_directory(path, ec)) return true;
  // A missing folder is no error when the caller only asks, so no alert is shown here.
  if (!create) return false;
  if (fs::create_directories(path, ec) && !ec) return true;
  if (!ec && fs::is_directory(path, ec)) return true;
  // No error and still no directory means that something else is in the way. The code is set by
  // hand so that the alert has a text to show.
  if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
  earmark::showAlert("", ec.message(), {getMessage("OK")});
  return false;
}

std::string Tool::dateStr(std::time_t date) {
  std::tm local{};
  if (!localtime_r(&date, &local)) return std::string();
  char text[64];
  if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0) return std::string();
  // Keeping just the digits turns "2024-03-05 14:07:09" into "20240305140709".
  std::string digits;
  for (const char* c = text; *c; ++c)
    if (*c >= '0' && *c <= '9') digits += *c;
  return digits;
}

std::string Tool::timeToStr(int64_t n) {
  // 3723004 splits into 4 ms, 3723 % 60 = 3 s, 62 % 60 = 2 min and 1 h, which gives
  // "01:02:03.004".
  auto ms = static_cast<int>(n % 1000);
  auto s = static_cast<int>((n / 1000) % 60);
  auto m = static_cast<int>((n / 60000) % 60);
  int64_t h = n / 3600000;
  char text[64];
  if (h >= 0 && h <= 99)
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", static_cast<int>(h), m, s, ms);
  else
    std::snprintf(text, sizeof text, "%lld:%02d:%02d.%03d", static_cast<long long>(h), m, s, ms);
  return text;
}

int64_t Tool::strToTime(const std::string& text) {
  // Each field is read as a whole number (leading blanks, a sign, digits),
  // bounded so that absurd fields cannot overflow the sum.
  auto number = [](const std::string& field) -> int64_t {
    // Even the largest hour field stays at 1e9 * 3600000 = 3.6e15, far inside the range of
    // int64_t. A field without digits reads as 0.
    constexpr long long kBound = 1000000000LL;
    long long v = std::strtoll(field.c_str(), nullptr, 10);
    return v > kBound ? kBound : v < -kBound ? -kBound : v;
  };
  size_t first = text.find(':');
  if (first == std::string::npos) return 0;
  int64_t result = number(text.substr(0, first)) * 3600000;
  size_t second = text.find(':', first + 1);
  if (second == std::string::npos) return result;
  result += number(text.substr(first + 1, second - first - 1)) * 60000;
  size_t dot = text.find('.', second + 1);
  if (dot == std::string::npos) return result;
  result += number(text.substr(second + 1, dot - second - 1)) * 1000;
  // The last field is a count of milliseconds, not a decimal fraction, which fits the three digits
  // timeToStr writes. "01:02:03.004" adds up to 3600000 + 120000 + 3000 + 4 = 3723004.
  result += number(text.substr(dot + 1));
  return result;
}
