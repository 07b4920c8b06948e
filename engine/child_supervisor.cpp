#include "child_supervisor.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace earmark::engine {
namespace {

// Gives -1 where the kernel lacks the call; the child's exit is then found by waitpid() after the
// poll timeout.
int openPidfd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

std::vector<std::string> mergedEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    // The "=" is part of the match, so an inherited PATH=... survives an extra PATHEXT=x, whose
    // first five characters are PATHE and not PATH=.
    for (const std::string& x : extra) replaced |= x.compare(0, name.size() + 1, name + "=") == 0;
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// The pointers lead into the given strings, which must stay alive and unchanged until the spawn;
// the final null ends the list for exec.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (std::string& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

}  // namespace

ChildSupervisor::ChildSupervisor() {
  // Must exist before the thread starts, because run() polls it from the first round.
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  thread_ = std::thread([this] { run(); });
}

ChildSupervisor::~ChildSupervisor() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake();
  thread_.join();
  for (Child& c : children_) {
    if (c.pidfd >= 0) close(c.pidfd);
    if (c.statusFd >= 0) close(c.statusFd);
  }
  close(wakeFd_);
}

// Wakes that come before the thread reads the eventfd add up in its counter, and one read clears
// them all.
void ChildSupervisor::wake() {
  uint64_t one = 1;
  (void)!write(wakeFd_, &one, sizeof one);
}

size_t ChildSupervisor::running() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return children_.size();
}

pid_t ChildSupervisor::spawn(const std::string& executable, const std::vector<std::string>& argv,
                             const SpawnOptions& options, ExitHandler onExit, LineHandler onLine,
                             std::string* error) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);

  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (!options.inheritStderr)
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  int firstClosed = 3;
  if (options.childStatusFd >= 0) {
    // dup2 onto itself clears close-on-exec in glibc's posix_spawn.
    posix_spawn_file_actions_adddup2(&actions, options.childStatusFd, 3);
    firstClosed = 4;
  }
  // File actions run in the order added, so this comes after the dup2 and spares descriptor 3 when
  // it is in use.
  posix_spawn_file_actions_addclosefrom_np(&actions, firstClosed);

  // The child starts with default signal handling and nothing blocked,
  // whatever this process has set up for itself.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (options.newSession) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attr, flags);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);

  std::vector<std::string> args = argv;
  if (args.empty()) args.push_back(executable);
  std::vector<std::string> env = mergedEnvironment(options.environment);
  std::vector<char*> argp = pointers(args), envp = pointers(env);

  pid_t pid = -1;
  int rc = posix_spawn(&pid, executable.c_str(), &actions, &attr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error code itself. The status descriptor is owned from the call on, so
  // it is closed on failure too.
  if (rc != 0) {
    if (error) *error = std::strerror(rc);
    if (options.parentStatusFd >= 0) close(options.parentStatusFd);
    return -1;
  }

  Child child;
  child.pid = pid;
  child.pidfd = openPidfd(pid);
  child.statusFd = options.parentStatusFd;
  child.onExit = std::move(onExit);
  child.onLine = std::move(onLine);
  // readStatus() reads until EAGAIN while holding the lock; a blocking descriptor would stall the
  // whole supervisor there.
  if (child.statusFd >= 0)
    fcntl(child.statusFd, F_SETFL, fcntl(child.statusFd, F_GETFL) | O_NONBLOCK);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    children_.push_back(std::move(child));
  }
  wake();
  return pid;
}

// Needs mutex_ held. The queued calls copy the handler, pid and line, since the Child may be
// erased before they run. An unfinished line waits in pending: "ab\ncd" queues "ab" and keeps "cd"
// for the next read.
void ChildSupervisor::readStatus(Child& child, std::vector<std::function<void()>>& calls) {
  char buf[512];
  for (;;) {
    ssize_t n = read(child.statusFd, buf, sizeof buf);
    if (n > 0) {
      child.pending.append(buf, static_cast<size_t>(n));
      size_t nl;
      while ((nl = child.pending.find('\n')) != std::string::npos) {
        std::string line = child.pending.substr(0, nl);
        child.pending.erase(0, nl + 1);
        if (child.onLine)
          calls.push_back([h = child.onLine, pid = child.pid, line] { h(pid, line); });
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    close(child.statusFd);  // end of file or error: the child closed its end
    child.statusFd = -1;
    return;
  }
}

void ChildSupervisor::run() {
  pthread_setname_np(pthread_self(), "earmark-child");
  for (;;) {
    std::vector<pollfd> fds;
    // Without a pidfd (old kernels) children are polled every 100 ms;
    // otherwise the thread sleeps until a child or spawn() has news.
    int timeoutMillis = -1;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
      fds.push_back({wakeFd_, POLLIN, 0});
      for (const Child& c : children_) {
        if (c.pidfd >= 0)
          fds.push_back({c.pidfd, POLLIN, 0});
        else
          timeoutMillis = 100;
        if (c.statusFd >= 0) fds.push_back({c.statusFd, POLLIN, 0});
      }
    }
    if (poll(fds.data(), fds.size(), timeoutMillis) < 0 && errno != EINTR) return;
    if (fds[0].revents) {
      uint64_t v;
      (void)!read(wakeFd_, &v, sizeof v);
    }

    std::vector<std::function<void()>> calls;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto it = children_.begin(); it != children_.end();) {
        if (it->statusFd >= 0) readStatus(*it, calls);
        int status = 0;
        pid_t r = waitpid(it->pid, &status, WNOHANG);
        if (r == it->pid || (r < 0 && errno == ECHILD)) {
          if (it->statusFd >= 0) readStatus(*it, calls);
          if (it->statusFd >= 0) close(it->statusFd);
          if (it->pidfd >= 0) close(it->pidfd);
          if (it->onExit)
            calls.push_back([h = it->onExit, pid = it->pid, status] { h(pid, status); });
          it = children_.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (auto& call : calls) call();
  }
}

}  // namespace earmark::engine
