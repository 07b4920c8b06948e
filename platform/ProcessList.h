// The running processes of the machine, behind an interface that tests replace:
// a test binary runs several times at once, and the single-instance check must
// not find (and kill) its siblings.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <optional>

#include <memory>
#include <string>
#include <vector>

namespace earmark {

struct ProcessInfo {
  pid_t pid = 0;
  uid_t uid = 0;
  std::string executable;              // target of /proc/PID/exe; empty when not readable
  std::string argv0;                   // first command-line argument as the process was started
  std::string name;                    // base name of argv0 (never the 15-character comm)
  std::vector<std::string> arguments;  // the command line after argv0
  uint64_t startTime = 0;  // clock ticks after boot (/proc/PID/stat): with the pid, the identity
};

class ProcessList {
 public:
  virtual ~ProcessList() = default;
  // Every process that can be seen, in no particular order.
  virtual std::vector<ProcessInfo> running() const = 0;
  // kill(2): 0 on success, else errno.
  virtual int sendSignal(pid_t pid, int signal) const = 0;
  // One process as it is now; nothing when gone. Scans running() unless replaced.
  virtual std::optional<ProcessInfo> lookup(pid_t pid) const;
};

// The process is still the one described (same pid and start time).
bool isSameProcess(const ProcessInfo& who);
// Signals the process only while it is still the one described: its identity
// is read again right before the signal, so a reused pid is never hit.
// 0 on success, ESRCH when it is gone or another process has the pid.
int signalSameProcess(const ProcessInfo& who, int signal);

// The /proc scan.
class ProcProcessList : public ProcessList {
 public:
  std::vector<ProcessInfo> running() const override;
  int sendSignal(pid_t pid, int signal) const override;
  std::optional<ProcessInfo> lookup(pid_t pid) const override;
  // One process; false when it is gone.
  static bool read(pid_t pid, ProcessInfo& info);
};

// The list in use: the /proc scan unless replaced.
ProcessList& processList();
// Replaces the list (null restores the /proc scan); returns the previous replacement.
std::unique_ptr<ProcessList> setProcessList(std::unique_ptr<ProcessList> list);

// The parent of a process (/proc/PID/stat); 0 when it is gone.
pid_t parentProcessID(pid_t pid);

// This process as the list reports it.
ProcessInfo currentProcess();

// Executable paths compare equal after the " (deleted)" mark of a replaced file is removed.
std::string liveExecutablePath(const std::string& exeLink);

}  // namespace earmark
