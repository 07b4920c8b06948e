// The running processes of this user, read from /proc.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace earmark::engine {

struct ProcessInfo {
  pid_t pid = 0;
  pid_t ppid = 0;
  pid_t sessionID = 0;
  std::string exePath;  // target of /proc/PID/exe, without " (deleted)"
  std::string argv0;    // first word of /proc/PID/cmdline
};

// Live (non-zombie) processes owned by the calling user's real user ID.
std::vector<ProcessInfo> listOwnProcesses();

// The same list for repeated scans, cheap enough to run twice a second: a
// process is read when it is first seen and once more on the next scan (it
// may have called exec in between); after that only its presence in /proc
// is checked. A process ID reused between two scans keeps the names of the
// process before it until it is gone from one scan.
class ProcessScanner {
 public:
  std::vector<ProcessInfo> scan();

 private:
  struct Known {
    bool own = false;
    int reads = 0;
    ProcessInfo info;
  };
  std::map<pid_t, Known> known_;
};

// One process (any user's, as far as /proc shows it); nothing when it is gone.
std::optional<ProcessInfo> readProcess(pid_t pid);

// When the process started, in clock ticks after boot (/proc/PID/stat field
// 22): with its ID it names one process, however IDs are reused. Nothing when
// no such process runs.
std::optional<unsigned long long> processStartTime(pid_t pid);

// Base name of a path ("/usr/bin/foo" -> "foo").
std::string baseName(const std::string& path);

// True when the base name of the executable or of argv[0] equals the name,
// ignoring ASCII case. /proc/PID/comm is not used: it keeps only 15 characters.
bool processHasProgramName(const ProcessInfo& process, const std::string& programName);

// True when the file name of the process's executable (its /proc exe link)
// is exactly the name. argv[0] is not looked at: any program can set it.
bool processRunsExecutable(const ProcessInfo& process, const std::string& executableName);

// Sends the signal to each own process other than the caller whose
// executable has that file name; returns how many were signalled.
int killProcessesNamed(const std::string& programName, int signalNumber);

}  // namespace earmark::engine
