/*
 * Turns a path into an application's program, name and icon, and finds the user's default
 * applications. Desktop entries are read as plain text, and icons and entries are looked up by
 * trying file names in the XDG data folders, where the first hit wins. The defaults come from
 * running xdg-mime, whose answer goes through the same folder lookup. A failed lookup yields an
 * empty string, which callers pass on or skip.
 */
#include "appBundle.h"

#include "app_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace {

namespace fs = std::filesystem;

bool isFile(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// Standard output of a program run with the arguments (no shell), first line.
std::string runForLine(const std::vector<std::string>& args) {
  int pipeFds[2];
  // Close-on-exec keeps both pipe ends out of the new program; the duplicate made on descriptor 1
  // does not inherit the flag and stays open as its output.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return "";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  // The pointers refer to the strings in args, which must stay unchanged until the spawn returns.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Our write end must be closed before reading, or read() would never report the end of the
  // output.
  close(pipeFds[1]);
  std::string out;
  if (rc == 0) {
    char buffer[512];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) out.append(buffer, size_t(n));
    int status = 0;
    // Reaps the child so that no zombie remains. The exit status is not used: a program that fails
    // without output gives an empty line, just as one that cannot be spawned.
    waitpid(pid, &status, 0);
  }
  close(pipeFds[0]);
  const size_t end = out.find('\n');
  if (end != std::string::npos) out.resize(end);
  return out;
}

}  // namespace

std::string desktopEntryValue(const std::string& text, const std::string& key) {
  std::istringstream in(text);
  std::string line;
  bool inGroup = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') {
      inGroup = line == "[Desktop Entry]";
      continue;
    }
    if (!inGroup || line.compare(0, key.size(), key) != 0) continue;
    size_t at = key.size();
    while (at < line.size() && line[at] == ' ') ++at;
    // The prefix match alone is not enough: for the key "Name", the line "Name[de]=Uhr" has "["
    // after the key and is passed over, while "Name = Clock" gives "Clock".
    if (at >= line.size() || line[at] != '=') continue;
    ++at;
    while (at < line.size() && line[at] == ' ') ++at;
    return line.substr(at);
  }
  return "";
}

std::vector<std::string> xdgDataDirs() {
  std::vector<std::string> dirs;
  const char* home = std::getenv("XDG_DATA_HOME");
  if (home && *home)
    dirs.push_back(home);
  else if (const char* h = std::getenv("HOME"))
    dirs.push_back(std::string(h) + "/.local/share");
  const char* list = std::getenv("XDG_DATA_DIRS");
  std::string all = list && *list ? list : "/usr/local/share:/usr/share";
  size_t start = 0;
  // Empty parts are dropped: "/a::/b" gives "/a" and "/b". The last part sets start to one past
  // the size, which ends the loop.
  while (start <= all.size()) {
    size_t end = all.find(':', start);
    if (end == std::string::npos) end = all.size();
    if (end > start) dirs.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return dirs;
}

std::optional<appBundle> readAppBundle(const std::string& path) {
  // The engine's answer comes first, so for a path it rejects no name or icon is read.
  std::optional<earmark::engine::AppProgram> program = earmark::engine::resolveAppProgram(path);
  if (!program) return std::nullopt;
  appBundle bundle;
  bundle.program = program->executable;
  const bool entry = path.size() > 8 && path.compare(path.size() - 8, 8, ".desktop") == 0;
  if (entry) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    bundle.name = desktopEntryValue(text.str(), "Name");
    bundle.iconName = resolveIconFile(desktopEntryValue(text.str(), "Icon"));
  }
  // Serves plain executables as well as entries without a Name; the file name keeps its extension.
  if (bundle.name.empty()) bundle.name = fs::path(path).filename().string();
  // The name goes into file names.
  bundle.name.erase(std::remove(bundle.name.begin(), bundle.name.end(), '/'), bundle.name.end());
  return bundle;
}

std::string resolveIconFile(const std::string& icon) {
  if (icon.empty()) return "";
  if (icon[0] == '/') return isFile(icon) ? icon : "";
  static const char* const kSizes[] = {"256x256", "128x128", "96x96",   "64x64",
                                       "48x48",   "32x32",   "scalable"};
  // The folder order outranks the size: a 32x32 icon in the user's data folder is taken before a
  // 256x256 one in /usr/share.
  for (const std::string& dir : xdgDataDirs()) {
    for (const char* size : kSizes) {
      for (const char* ext : {".png", ".svg"}) {
        const std::string file = dir + "/icons/hicolor/" + size + "/apps/" + icon + ext;
        if (isFile(file)) return file;
      }
    }
  }
  for (const std::string& dir : xdgDataDirs()) {
    for (const char* ext : {".png", ".svg", ".xpm"}) {
      const std::string file = dir + "/pixmaps/" + icon + ext;
      if (isFile(file)) return file;
    }
  }
  return "";
}

std::string findDesktopEntry(const std::string& desktopID) {
  // An ID is a single file name directly inside an applications folder. The empty case also covers
  // a query that printed nothing.
  if (desktopID.empty() || desktopID.find('/') != std::string::npos) return "";
  for (const std::string& dir : xdgDataDirs()) {
    const std::string file = dir + "/applications/" + desktopID;
    if (isFile(file)) return file;
  }
  return "";
}

std::vector<std::string> defaultApplicationEntries() {
  std::vector<std::string> entries;
  for (const char* type : {"x-scheme-handler/http", "audio/mpeg", "video/mp4"}) {
    const std::string file = findDesktopEntry(runForLine({"xdg-mime", "query", "default", type}));
    // One program is often the default for both audio and video; it is listed once, at its first
    // place.
    if (!file.empty() && std::find(entries.begin(), entries.end(), file) == entries.end())
      entries.push_back(file);
  }
  return entries;
}
