// Starts child processes and watches them on one thread: each child is reaped
// through its own pidfd (never by waiting on any child), and lines it writes
// on a status descriptor are handed over as they arrive.
//
// Handlers run on the supervisor thread, without its lock held; they may call
// spawn() but must not destroy the supervisor.
#pragma once

#include <sys/types.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace earmark::engine {

class ChildSupervisor {
 public:
  using ExitHandler = std::function<void(pid_t pid, int waitStatus)>;
  using LineHandler = std::function<void(pid_t pid, const std::string& line)>;

  struct SpawnOptions {
    bool newSession = false;               // setsid() in the child
    std::vector<std::string> environment;  // "NAME=value" entries added or replaced
    int childStatusFd = -1;                // passed to the child as descriptor 3
    int parentStatusFd = -1;               // read here for lines; owned from now on
    bool inheritStderr = false;            // else the child's standard error is /dev/null
  };

  ChildSupervisor();
  ~ChildSupervisor();
  ChildSupervisor(const ChildSupervisor&) = delete;
  ChildSupervisor& operator=(const ChildSupervisor&) = delete;

  // Spawns the executable with argv, no shell, standard descriptors on
  // /dev/null (standard error kept when asked) and every other inherited
  // descriptor closed. Returns the
  // process ID, or -1 with the reason in *error.
  pid_t spawn(const std::string& executable, const std::vector<std::string>& argv,
              const SpawnOptions& options, ExitHandler onExit, LineHandler onLine,
              std::string* error);

  // Number of children not reaped yet.
  size_t running() const;

 private:
  struct Child {
    pid_t pid = -1;
    int pidfd = -1;
    int statusFd = -1;
    std::string pending;
    ExitHandler onExit;
    LineHandler onLine;
  };

  void run();
  void wake();
  void readStatus(Child& child, std::vector<std::function<void()>>& calls);

  mutable std::mutex mutex_;
  std::vector<Child> children_;
  int wakeFd_ = -1;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace earmark::engine
