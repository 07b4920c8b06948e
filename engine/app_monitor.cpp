// The application monitor: its own thread scans the processes for the
// applications (running and ended messages) and reads the /proc entries that
// matching a sink input needs, off the loop thread.
#include "capture_engine.h"

#include <unistd.h>

#include <chrono>

#include "process_table.h"

namespace earmark::engine {
namespace {

// How often the applications' processes are looked for (messages 1 and 2).
constexpr int kProcessScanMillis = 500;

}  // namespace

void CaptureEngine::monitorProcesses() {
  ProcessScanner scanner;
  auto nextScan = std::chrono::steady_clock::now() + std::chrono::milliseconds(kProcessScanMillis);
  for (;;) {
    std::vector<ProcessLookup> lookups;
    bool scan;
    bool rebuild;
    {
      std::unique_lock<std::mutex> lock(monitorMutex_);
      monitorWake_.wait_until(lock, nextScan, [this] {
        return monitorStop_ || monitorKick_ || rebuildPending_ || !pendingLookups_.empty();
      });
      if (monitorStop_) return;
      lookups.swap(pendingLookups_);
      scan = monitorKick_ || std::chrono::steady_clock::now() >= nextScan;
      monitorKick_ = false;
      rebuild = rebuildPending_;
      rebuildPending_ = false;
    }
    if (rebuild) rebuildAfterReconnect();  // the server came back
    if (!lookups.empty()) resolveLookups(lookups);
    if (!scan) continue;
    nextScan = std::chrono::steady_clock::now() + std::chrono::milliseconds(kProcessScanMillis);
    struct Want {
      uint32_t pathID;
      std::string programName;
      pid_t session;
    };
    std::vector<Want> wants;
    {
      PulseConnection::Lock lock(pulse_);
      for (auto& a : apps_) wants.push_back({a->pathID, a->program.programName, a->session});
    }
    if (wants.empty()) continue;
    std::vector<ProcessInfo> processes = scanner.scan();
    const pid_t self = getpid();
    std::map<uint32_t, bool> running;
    for (const Want& w : wants) {
      bool any = false;
      for (const ProcessInfo& p : processes) {
        if (p.pid == self) continue;
        if ((w.session > 0 && p.sessionID == w.session) ||
            processHasProgramName(p, w.programName)) {
          any = true;
          break;
        }
      }
      running[w.pathID] = any;
    }
    PulseConnection::Lock lock(pulse_);
    for (auto& a : apps_) {
      auto it = running.find(a->pathID);
      if (it == running.end() || it->second == a->running) continue;
      a->running = it->second;
      emitStatus(a->pathID, 0,
                 a->running ? JX_RECORDER_MSG_APP_RUNNING : JX_RECORDER_MSG_APP_ENDED);
    }
  }
}

}  // namespace earmark::engine
