/*
 * Takes snapshots of processes from /proc and sends signals only after comparing a process with an
 * earlier snapshot. One reader fills a record from a pid's directory, and the full scan, the
 * single lookup and the record of the calling process all go through it. The identity check and
 * the signalling go through the current list instead, which is the /proc scan unless a replacement
 * is installed. The replacement pointer is the shared state, guarded by a mutex.
 */
#include "ProcessList.h"

#include <cstdio>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace earmark {
namespace {

std::mutex g_lock;
std::unique_ptr<ProcessList> g_replacement;

bool allDigits(const char* s) {
  if (!*s) return false;
  for (; *s; ++s)
    if (*s < '0' || *s > '9') return false;
  return true;
}

std::string baseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string liveExecutablePath(const std::string& exeLink) {
  static const std::string kDeleted = " (deleted)";
  // Linux appends this suffix to the exe link once the file is unlinked, as when a running program
  // is replaced. "/opt/a (deleted)" has 16 characters, less 10 leaves "/opt/a".
  if (exeLink.size() > kDeleted.size() &&
      exeLink.compare(exeLink.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
    return exeLink.substr(0, exeLink.size() - kDeleted.size());
  return exeLink;
}

// False means gone or a zombie, and `info` may then be partly filled. An unreadable exe or cmdline
// only leaves its fields empty.
bool ProcProcessList::read(pid_t pid, ProcessInfo& info) {
  const std::string dir = "/proc/" + std::to_string(pid);
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) return false;
  info = ProcessInfo();
  info.pid = pid;
  info.uid = st.st_uid;

  char buf[PATH_MAX];
  ssize_t n = readlink((dir + "/exe").c_str(), buf, sizeof buf - 1);
  if (n > 0) info.executable = liveExecutablePath(std::string(buf, static_cast<size_t>(n)));

  // Plain read(2): a process that exits meanwhile gives an error, not an exception.
  const int fd = ::open((dir + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char arg[PATH_MAX];
    const ssize_t got = ::read(fd, arg, sizeof arg - 1);
    ::close(fd);
    if (got > 0) {
      const size_t size = static_cast<size_t>(got);
      size_t at = strnlen(arg, size);
      info.argv0.assign(arg, at);
      // Arguments are separated by NUL bytes. For "a\0\0b\0" argv0 is "a", then `at` steps over
      // each NUL and yields "" and "b", so empty arguments keep their place.
      while (++at < size) {
        const size_t length = strnlen(arg + at, size - at);
        info.arguments.emplace_back(arg + at, length);
        at += length;
      }
    }
  }
  info.name = baseName(info.argv0);
  // Field 22 of stat, after the parenthesised command (which may hold spaces).
  const int statFd = ::open((dir + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (statFd >= 0) {
    char text[1024];
    const ssize_t got = ::read(statFd, text, sizeof text - 1);
    ::close(statFd);
    if (got > 0) {
      text[got] = 0;
      const char* at = std::strrchr(text, ')');
      // A zombie has ended; only its parent has not collected it yet.
      if (at && at[1] == ' ' && at[2] == 'Z') return false;
      // Starts at the ')' closing field 2. Each step moves to the blank before the next field, so
      // 20 steps end at the blank before field 22, the start time.
      for (int field = 2; at && *at && field < 22; ++field) at = std::strchr(at + 1, ' ');
      if (at) info.startTime = std::strtoull(at + 1, nullptr, 10);
    }
  }
  // Kernel threads have no command line.
  return true;
}

std::optional<ProcessInfo> ProcessList::lookup(pid_t pid) const {
  for (ProcessInfo& p : running())
    if (p.pid == pid) return p;
  return std::nullopt;
}

std::optional<ProcessInfo> ProcProcessList::lookup(pid_t pid) const {
  ProcessInfo info;
  if (!read(pid, info)) return std::nullopt;
  return info;
}

// A pid can be reused after its process ends; the start time tells the newcomer apart.
bool isSameProcess(const ProcessInfo& who) {
  const std::optional<ProcessInfo> now = processList().lookup(who.pid);
  return now && now->startTime == who.startTime && now->uid == who.uid;
}

int signalSameProcess(const ProcessInfo& who, int signal) {
  if (!isSameProcess(who)) return ESRCH;
  return processList().sendSignal(who.pid, signal);
}

std::vector<ProcessInfo> ProcProcessList::running() const {
  std::vector<ProcessInfo> out;
  DIR* proc = opendir("/proc");
  if (!proc) return out;
  while (dirent* entry = readdir(proc)) {
    if (!allDigits(entry->d_name)) continue;
    ProcessInfo info;
    if (read(static_cast<pid_t>(std::atol(entry->d_name)), info)) out.push_back(std::move(info));
  }
  closedir(proc);
  return out;
}

int ProcProcessList::sendSignal(pid_t pid, int signal) const {
  if (pid <= 0) return EINVAL;  // never a process group
  return ::kill(pid, signal) == 0 ? 0 : errno;
}

pid_t parentProcessID(pid_t pid) {
  std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!f) return 0;
  char line[1024];
  const size_t n = std::fread(line, 1, sizeof line - 1, f);
  std::fclose(f);
  line[n] = 0;
  // "PID (COMM) STATE PPID ...": the name may hold blanks and parentheses.
  const char* close = std::strrchr(line, ')');
  int parent = 0;
  // %*c skips the state without being counted, so success is 1: "7 (a) b) S 3" gives 3.
  if (!close || std::sscanf(close + 1, " %*c %d", &parent) != 1) return 0;
  return pid_t(parent);
}

ProcessList& processList() {
  static ProcProcessList procScan;
  std::lock_guard<std::mutex> hold(g_lock);
  return g_replacement ? *g_replacement : static_cast<ProcessList&>(procScan);
}

// Null brings the /proc scan back. The lock does not cover use of references from processList(),
// so the returned list must outlive them.
std::unique_ptr<ProcessList> setProcessList(std::unique_ptr<ProcessList> list) {
  std::lock_guard<std::mutex> hold(g_lock);
  std::swap(g_replacement, list);
  return list;
}

ProcessInfo currentProcess() {
  ProcessInfo self;
  // Reads /proc directly, so an installed replacement has no effect here.
  ProcProcessList::read(getpid(), self);
  return self;
}

}  // namespace earmark
