/*
 * Finds processes through the numeric directories of /proc and tests them by name or executable.
 * One-shot lookups go straight through readStat and readNames; ProcessScanner uses the same two
 * readers but carries their results from one scan to the next in known_. readStat decides whether
 * a process counts as running, while readNames leaves a name empty when it cannot be read, so the
 * name tests have to cope with empty fields.
 */
#include "process_table.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace earmark::engine {
namespace {

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // tolower is undefined for negative values, which a plain char above 0x7F can be; hence the
    // casts.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// Plain reads: a /proc file of a process that exits meanwhile fails with
// ESRCH, which iostreams would turn into an exception.
std::string readWholeFile(const std::string& path) {
  std::string text;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buf[4096];
  // Reads until end of file instead of asking for the size first, since /proc files report a size
  // of 0. After a read error the text gathered so far is returned.
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      text.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  close(fd);
  return text;
}

// Fields after the parenthesised command of /proc/PID/stat: state, ppid,
// pgrp, session, and the start time (field 22).
bool readStat(pid_t pid, ProcessInfo& info, unsigned long long* startTime = nullptr) {
  std::string stat = readWholeFile("/proc/" + std::to_string(pid) + "/stat");
  // The command may itself hold spaces and parentheses, as in "12 (a) b) S 1", so the search runs
  // from the end.
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return false;
  char state = 0;
  long ppid = 0, pgrp = 0, session = 0;
  unsigned long long start = 0;
  // Fields 3 to 6 are stored, the 15 fields from 7 to 21 are skipped, and field 22 is the start
  // time.
  int n = std::sscanf(
      stat.c_str() + close + 1,
      " %c %ld %ld %ld %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu", &state,
      &ppid, &pgrp, &session, &start);
  // Skipped fields do not count: a full line gives 5, and 4 means that the session was read.
  if (n < 4) return false;
  if (state == 'Z' || state == 'X') return false;
  info.ppid = static_cast<pid_t>(ppid);
  info.sessionID = static_cast<pid_t>(session);
  if (startTime) *startTime = start;
  return true;
}

void readNames(const std::string& dir, ProcessInfo& info) {
  char exe[4096];
  // readlink adds no terminating null, so the length it returns sets the end of the path. On
  // failure exePath stays empty.
  ssize_t n = readlink((dir + "/exe").c_str(), exe, sizeof exe - 1);
  if (n > 0) {
    info.exePath.assign(exe, static_cast<size_t>(n));
    const std::string deleted = " (deleted)";
    // "/usr/bin/foo (deleted)" has 22 characters; cutting the 10 of the suffix leaves
    // "/usr/bin/foo".
    if (info.exePath.size() > deleted.size() &&
        info.exePath.compare(info.exePath.size() - deleted.size(), deleted.size(), deleted) == 0)
      info.exePath.resize(info.exePath.size() - deleted.size());
  }
  std::string cmdline = readWholeFile(dir + "/cmdline");
  // The arguments are separated by null bytes. Without one, find gives npos and the whole text is
  // taken.
  info.argv0 = cmdline.substr(0, cmdline.find('\0'));
}

// Calls visit(pid, dir) for each own process directory of /proc.
template <typename Visit>
void forEachOwnProcess(Visit&& visit) {
  DIR* proc = opendir("/proc");
  if (!proc) return;
  const uid_t me = getuid();
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    // "self" converts to 0 and "12x" stops at the x, so both are passed over.
    if (pid <= 0 || *end != '\0') continue;
    std::string dir = std::string("/proc/") + entry->d_name;
    struct stat st;
    // A process that exited after readdir returned its entry fails the stat and is skipped.
    if (stat(dir.c_str(), &st) != 0 || st.st_uid != me) continue;
    visit(static_cast<pid_t>(pid), dir);
  }
  closedir(proc);
}

}  // namespace

// A path without a slash comes back unchanged; one that ends in a slash gives an empty string.
std::string baseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<ProcessInfo> listOwnProcesses() {
  std::vector<ProcessInfo> result;
  forEachOwnProcess([&](pid_t pid, const std::string& dir) {
    ProcessInfo info;
    info.pid = pid;
    if (!readStat(pid, info)) return;
    readNames(dir, info);
    result.push_back(std::move(info));
  });
  return result;
}

// Builds a fresh map and swaps it in at the end, which is how IDs missing from this scan are
// forgotten. If /proc cannot be opened, known_ stays as it was.
std::vector<ProcessInfo> ProcessScanner::scan() {
  std::vector<ProcessInfo> result;
  std::map<pid_t, Known> seen;
  DIR* proc = opendir("/proc");
  if (!proc) return result;
  const uid_t me = getuid();
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    long number = std::strtol(entry->d_name, &end, 10);
    if (number <= 0 || *end != '\0') continue;
    const pid_t pid = static_cast<pid_t>(number);
    Known known;
    auto it = known_.find(pid);
    if (it != known_.end()) known = std::move(it->second);
    // reads goes from 0 to 1 on the first scan and to 2 on the second; from the third on this
    // block is skipped. Processes of other users are remembered too, with own false, and so cost
    // no further stat calls.
    if (known.reads < 2) {
      std::string dir = std::string("/proc/") + entry->d_name;
      struct stat st;
      ProcessInfo info;
      info.pid = pid;
      known.own = stat(dir.c_str(), &st) == 0 && st.st_uid == me && readStat(pid, info);
      if (known.own) readNames(dir, info);
      known.info = std::move(info);
      ++known.reads;
    }
    // Copied, not moved: the entry still has to go into seen with its names.
    if (known.own) result.push_back(known.info);
    seen[pid] = std::move(known);
  }
  closedir(proc);
  known_ = std::move(seen);
  return result;
}

std::optional<ProcessInfo> readProcess(pid_t pid) {
  ProcessInfo info;
  info.pid = pid;
  if (!readStat(pid, info)) return std::nullopt;
  readNames("/proc/" + std::to_string(pid), info);
  return info;
}

std::optional<unsigned long long> processStartTime(pid_t pid) {
  ProcessInfo info;
  unsigned long long start = 0;
  // Zero and negative IDs are refused before a path is built. info is just scratch space for
  // readStat.
  if (pid <= 0 || !readStat(pid, info, &start)) return std::nullopt;
  return start;
}

bool processHasProgramName(const ProcessInfo& process, const std::string& programName) {
  // Without this test an empty name would match a path that ends in a slash, whose base name is
  // empty.
  if (programName.empty()) return false;
  return (!process.exePath.empty() && equalsIgnoringCase(baseName(process.exePath), programName)) ||
         (!process.argv0.empty() && equalsIgnoringCase(baseName(process.argv0), programName));
}

bool processRunsExecutable(const ProcessInfo& process, const std::string& executableName) {
  return !executableName.empty() && !process.exePath.empty() &&
         baseName(process.exePath) == executableName;
}

int killProcessesNamed(const std::string& programName, int signalNumber) {
  int count = 0;
  const pid_t self = getpid();
  for (const ProcessInfo& p : listOwnProcesses()) {
    if (p.pid == self || !processRunsExecutable(p, programName)) continue;
    // The list is a snapshot: a process that has exited since makes kill fail and is not counted.
    if (kill(p.pid, signalNumber) == 0) ++count;
  }
  return count;
}

}  // namespace earmark::engine
