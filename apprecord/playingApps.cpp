/*
 * Works out which applications are playing sound and offers each once, with name, icon and path.
 * installedDesktopEntries collects the desktop entries, and playingApplications matches every
 * active stream against them through matchEntry. A stream without an entry falls back to its
 * program file, found by programOf. Results are merged by path and sorted by name.
 */
#include "playingApps.h"

#include "ProcessList.h"
#include "appBundle.h"
#include "app_program.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

namespace {

namespace fs = std::filesystem;

// Desktop entries are a few KiB; anything far larger is not one.
constexpr std::uintmax_t kMaxEntryBytes = 256 * 1024;

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Two empty texts do not count as equal; otherwise an entry without a StartupWMClass would match a
// stream without a binary or name.
bool sameText(const std::string& a, const std::string& b) {
  return !a.empty() && lower(a) == lower(b);
}

std::string baseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The program of an Exec line: its first word, past "env" and its VAR=VALUE words.
std::string execProgram(const std::string& text) {
  const std::optional<std::string> exec = earmark::engine::desktopEntryExec(text);
  if (!exec) return "";
  const std::optional<std::vector<std::string>> words = earmark::engine::splitExecLine(*exec);
  if (!words) return "";
  size_t at = 0;
  // For "env LANG=C /usr/bin/foo --x" the index passes "env" and "LANG=C" and stops at the third
  // word, giving "foo". If only assignments follow, the result is empty.
  if (baseName((*words)[0]) == "env") {
    ++at;
    while (at < words->size() && (*words)[at].find('=') != std::string::npos) ++at;
  }
  return at < words->size() ? baseName((*words)[at]) : "";
}

// Tries the strongest evidence first, each pass over all entries: application ID, then program
// name, then window class. Within a pass the first entry wins, so the order of `entries` matters.
// The returned pointer refers into that vector, which must outlive it.
const desktopEntryInfo* matchEntry(const earmark::PlaybackStream& stream,
                                   const std::vector<desktopEntryInfo>& entries) {
  if (!stream.appID.empty()) {
    std::string id = stream.appID;
    // The ID may come with its ".desktop" suffix of 8 characters, which desktopEntryInfo::id
    // lacks.
    if (id.size() > 8 && id.compare(id.size() - 8, 8, ".desktop") == 0) id.resize(id.size() - 8);
    for (const desktopEntryInfo& e : entries)
      if (sameText(e.id, id)) return &e;
  }
  if (!stream.binary.empty())
    for (const desktopEntryInfo& e : entries)
      if (e.program == stream.binary) return &e;
  for (const desktopEntryInfo& e : entries)
    if (sameText(e.wmClass, stream.binary) || sameText(e.wmClass, stream.appName)) return &e;
  return nullptr;
}

// A program to add for a stream no entry matches: the process's own
// executable when its name is the stream's binary, else the binary in PATH.
std::string programOf(const earmark::PlaybackStream& stream, const executableLookup& executableOf) {
  if (stream.pid > 0 && executableOf) {
    const std::string exe = executableOf(stream.pid);
    // A process whose executable has another name, such as an interpreter running a script, is not
    // taken; the lookup by binary name follows instead.
    if (!exe.empty() && (stream.binary.empty() || baseName(exe) == stream.binary)) return exe;
  }
  // A peer's binary is a name to look up, never a path.
  if (stream.binary.empty() || stream.binary.find('/') != std::string::npos) return "";
  return earmark::engine::findExecutable(stream.binary).value_or("");
}

}  // namespace

// May return false with some fields already filled, so the caller must discard the entry then.
// NoDisplay does not reject an entry but just marks it hidden, as such an application can still
// play sound.
bool parseDesktopEntry(const std::string& text, desktopEntryInfo& entry) {
  if (desktopEntryValue(text, "Type") != "Application") return false;
  if (desktopEntryValue(text, "Hidden") == "true") return false;
  entry.name = desktopEntryValue(text, "Name");
  entry.icon = desktopEntryValue(text, "Icon");
  entry.wmClass = desktopEntryValue(text, "StartupWMClass");
  entry.hidden = desktopEntryValue(text, "NoDisplay") == "true";
  entry.program = execProgram(text);
  return !entry.program.empty();
}

std::vector<desktopEntryInfo> installedDesktopEntries() {
  std::vector<desktopEntryInfo> shown, hidden;
  std::set<std::string> seen;
  for (const std::string& dir : xdgDataDirs()) {
    const fs::path root = fs::path(dir) / "applications";
    std::error_code ec;
    // Errors go to `ec` instead of being thrown, so a missing directory simply ends the loop below
    // and the next one is read.
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      const fs::path& file = it->path();
      if (file.extension() != ".desktop") continue;
      std::error_code fileError;
      if (!fs::is_regular_file(file, fileError) || fs::file_size(file, fileError) > kMaxEntryBytes)
        continue;
      // The desktop file ID: the path under applications/, "/" as "-".
      std::string id = file.lexically_relative(root).string();
      // "kde/foo.desktop" becomes "kde-foo.desktop", and cutting 8 characters leaves the ID
      // "kde-foo".
      std::replace(id.begin(), id.end(), '/', '-');
      id.resize(id.size() - 8);
      // The ID is claimed before the file is parsed, so a file in an earlier directory masks a
      // later one of the same ID even when it is rejected, for example by Hidden=true.
      if (!seen.insert(id).second) continue;
      std::ifstream in(file, std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
      desktopEntryInfo entry;
      entry.path = file.string();
      entry.id = id;
      if (!parseDesktopEntry(text, entry)) continue;
      (entry.hidden ? hidden : shown).push_back(std::move(entry));
    }
  }
  // Hidden entries go last, so matchEntry meets a visible one first when both fit in the same
  // pass.
  shown.insert(shown.end(), std::make_move_iterator(hidden.begin()),
               std::make_move_iterator(hidden.end()));
  return shown;
}

std::vector<playingApp> playingApplications(const std::vector<earmark::PlaybackStream>& streams,
                                            const std::vector<desktopEntryInfo>& entries,
                                            pid_t self, const executableLookup& executableOf) {
  std::map<std::string, playingApp> byPath;
  for (const earmark::PlaybackStream& stream : streams) {
    // Paused streams, streams made by a sound server module and this program's own are not
    // offered. The PID test needs a positive number, so a stream without a known process stays in.
    if (stream.corked || stream.ofModule || (stream.pid > 0 && stream.pid == self)) continue;
    playingApp app;
    if (const desktopEntryInfo* entry = matchEntry(stream, entries)) {
      app.path = entry->path;
      app.name = entry->name;
      app.iconFile = resolveIconFile(entry->icon);
      app.desktopEntry = true;
    } else {
      app.path = programOf(stream, executableOf);
      // A program run by its path names itself by that path.
      app.name = baseName(stream.appName);
    }
    // Without a path there is nothing to add for recording, so the stream is dropped.
    if (app.path.empty()) continue;
    if (app.name.empty()) app.name = stream.binary.empty() ? baseName(app.path) : stream.binary;
    // A stream's icon is a theme name, never a path.
    if (app.iconFile.empty() && stream.iconName.find('/') == std::string::npos)
      app.iconFile = resolveIconFile(stream.iconName);
    // emplace leaves an existing key alone: with two streams of one application, the first
    // supplies the name and icon.
    byPath.emplace(app.path, std::move(app));
  }
  std::vector<playingApp> offer;
  for (auto& [path, app] : byPath) offer.push_back(std::move(app));
  // The map delivers paths in order and the sort is stable, so applications whose names differ
  // only in case, or not at all, stay ordered by path.
  std::stable_sort(offer.begin(), offer.end(), [](const playingApp& a, const playingApp& b) {
    return lower(a.name) < lower(b.name);
  });
  return offer;
}

// A process that cannot be read gives an empty text, which programOf treats as no answer before it
// searches PATH.
std::string processExecutable(pid_t pid) {
  earmark::ProcessInfo info;
  if (!earmark::ProcProcessList::read(pid, info)) return "";
  return info.executable;
}
