// The application monitor: its own thread reads the /proc entries that
// matching a sink input or a client needs, off the loop thread, and tells
// when an application's processes end. It learns of processes from the audio
// server (the processes of streams and clients), from launches and from one
// scan when an application is added; each known process is watched through a
// pidfd, so at rest the thread sleeps without waking.
#include "capture_engine.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "process_table.h"

namespace earmark::engine {
namespace {

// A descriptor that becomes readable when the process ends; -1 when it is gone.
int openPidfd(pid_t pid) { return int(syscall(SYS_pidfd_open, pid, 0)); }

}  // namespace

void CaptureEngine::wakeMonitor() {
  if (monitorEvent_ < 0) return;
  const uint64_t one = 1;
  ssize_t written = write(monitorEvent_, &one, sizeof one);
  (void)written;  // the counter only has to be non-zero
}

void CaptureEngine::requestScan(uint32_t pathID) {
  {
    std::lock_guard<std::mutex> lock(monitorMutex_);
    scanRequests_.insert(pathID);
  }
  wakeMonitor();
}

// Lock held.
void CaptureEngine::addProcess(App& app, pid_t pid) {
  if (pid <= 0 || pid == getpid()) return;
  if (app.processes.insert(pid).second) wakeMonitor();  // watch it
  updateRunning(app);
}

// Lock held. Running while a process or a stream of the application is known.
void CaptureEngine::updateRunning(App& app) {
  const bool running = !app.processes.empty() || !app.streams.empty();
  if (running == app.running) return;
  app.running = running;
  emitStatus(app.pathID, 0, running ? JX_RECORDER_MSG_APP_RUNNING : JX_RECORDER_MSG_APP_ENDED);
}

// Lock held. Playing while the application has a stream on the server.
void CaptureEngine::updatePlaying(App& app) {
  const bool playing = !app.streams.empty();
  if (playing == app.playing) return;
  if (playing) updateRunning(app);
  app.playing = playing;
  emitStatus(app.pathID, 0,
             playing ? JX_RECORDER_MSG_APP_PLAYING : JX_RECORDER_MSG_APP_STOPPED_PLAYING);
  if (!playing) updateRunning(app);
}

// Monitor thread: the processes of the applications, read once.
void CaptureEngine::scanApps(const std::set<uint32_t>& pathIDs) {
  struct Want {
    uint32_t pathID;
    std::string programName;
    pid_t session;
  };
  std::vector<Want> wants;
  {
    PulseConnection::Lock lock(pulse_);
    for (auto& a : apps_)
      if (pathIDs.count(a->pathID))
        wants.push_back({a->pathID, a->program.programName, a->session});
  }
  if (wants.empty()) return;
  ProcessScanner scanner;
  const std::vector<ProcessInfo> processes = scanner.scan();
  const pid_t self = getpid();
  PulseConnection::Lock lock(pulse_);
  for (const Want& w : wants) {
    App* app = appByPath(w.pathID);
    if (!app) continue;
    for (const ProcessInfo& p : processes)
      if (p.pid != self &&
          ((w.session > 0 && p.sessionID == w.session) || processHasProgramName(p, w.programName)))
        addProcess(*app, p.pid);
    updateRunning(*app);
  }
}

// Monitor thread: processes that ended. An application that had no other
// process is looked for once more (a launcher may have left a child behind).
void CaptureEngine::processesEnded(const std::vector<pid_t>& ended) {
  std::set<uint32_t> rescan;
  {
    PulseConnection::Lock lock(pulse_);
    for (auto& a : apps_) {
      bool lost = false;
      for (pid_t pid : ended) lost |= a->processes.erase(pid) > 0;
      if (lost && a->processes.empty()) rescan.insert(a->pathID);
    }
  }
  if (rescan.empty()) return;
  scanApps(rescan);
}

void CaptureEngine::monitorProcesses() {
  pthread_setname_np(pthread_self(), "earmark-monitor");
  std::map<pid_t, int> watched;  // process -> pidfd
  for (;;) {
    std::vector<ProcessLookup> lookups;
    std::set<uint32_t> scans;
    bool rebuild;
    {
      std::lock_guard<std::mutex> lock(monitorMutex_);
      if (monitorStop_) break;
      lookups.swap(pendingLookups_);
      scans.swap(scanRequests_);
      rebuild = rebuildPending_;
      rebuildPending_ = false;
    }
    if (rebuild) {
      rebuildAfterReconnect();  // the server came back
      PulseConnection::Lock lock(pulse_);
      for (auto& a : apps_) scans.insert(a->pathID);
    }
    if (!lookups.empty()) resolveLookups(lookups);
    if (!scans.empty()) scanApps(scans);

    // Watch exactly the applications' processes.
    std::set<pid_t> wanted;
    {
      PulseConnection::Lock lock(pulse_);
      for (auto& a : apps_) wanted.insert(a->processes.begin(), a->processes.end());
    }
    std::vector<pid_t> ended;
    for (auto it = watched.begin(); it != watched.end();) {
      if (wanted.count(it->first)) {
        ++it;
        continue;
      }
      close(it->second);
      it = watched.erase(it);
    }
    for (pid_t pid : wanted) {
      if (watched.count(pid)) continue;
      const int fd = openPidfd(pid);
      if (fd < 0)
        ended.push_back(pid);  // already gone
      else
        watched[pid] = fd;
    }
    if (!ended.empty()) {
      processesEnded(ended);
      continue;
    }

    {
      std::lock_guard<std::mutex> lock(monitorMutex_);
      if (monitorStop_ || rebuildPending_ || !pendingLookups_.empty() || !scanRequests_.empty())
        continue;
    }
    std::vector<pollfd> fds{{monitorEvent_, POLLIN, 0}};
    for (const auto& [pid, fd] : watched) fds.push_back({fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
    if (fds[0].revents & POLLIN) {
      uint64_t count;
      ssize_t got = read(monitorEvent_, &count, sizeof count);
      (void)got;
    }
    for (size_t i = 1; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      auto it = std::find_if(watched.begin(), watched.end(),
                             [&](const auto& w) { return w.second == fds[i].fd; });
      if (it == watched.end()) continue;
      ended.push_back(it->first);
      close(it->second);
      watched.erase(it);
    }
    if (!ended.empty()) processesEnded(ended);
  }
  for (const auto& [pid, fd] : watched) close(fd);
}

}  // namespace earmark::engine
