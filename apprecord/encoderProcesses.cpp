#include "encoderProcesses.h"

#include "Tool.h"
#include "engineService.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

void endProcesses(const std::vector<earmark::ProcessInfo>& processes, int waitMillis) {
  for (const earmark::ProcessInfo& p : processes) earmark::signalSameProcess(p, SIGTERM);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMillis);
  for (;;) {
    bool alive = false;
    for (const earmark::ProcessInfo& p : processes) alive = alive || earmark::isSameProcess(p);
    if (!alive || std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  for (const earmark::ProcessInfo& p : processes) earmark::signalSameProcess(p, SIGKILL);
}

void clearEncodeProcess() {
  // This run has started no encoder yet.
  const std::string encoder = Tool::exePath() + "/" + kEncoderProgram;
  const uid_t me = getuid();
  std::vector<earmark::ProcessInfo> leftovers;
  for (const earmark::ProcessInfo& p : earmark::processList().running()) {
    if (p.uid != me || p.pid == getpid()) continue;
    // By the executable only: argv[0] is whatever the process chose to call itself.
    if (p.executable != encoder) continue;
    // An encoder whose region still exists belongs to a run that is alive (another copy).
    auto region = std::find(p.arguments.begin(), p.arguments.end(), "--region");
    if (region != p.arguments.end() && std::next(region) != p.arguments.end()) {
      std::string name = *std::next(region);
      if (!name.empty() && name[0] == '/') name.erase(0, 1);
      std::error_code ec;
      if (!name.empty() && name.find('/') == std::string::npos &&
          std::filesystem::exists("/dev/shm/" + name, ec))
        continue;
    }
    leftovers.push_back(p);
  }
  if (!leftovers.empty()) endProcesses(leftovers, kQuitWaitMillis);
}
