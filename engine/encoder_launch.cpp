// Encoder launch: one encoder process per recording, on the shared region,
// its status over a socket pair, supervised until it ends.
#include "capture_engine.h"

#include <sys/socket.h>
#include <sys/wait.h>

#include <cstdio>
#include <mutex>

namespace earmark::engine {

// ---- Encoders ------------------------------------------------------------------

int CaptureEngine::launchEncoder(uint32_t pathID) {
  if (!started_ || !params_.encoderPath || !*params_.encoderPath || regionName_.empty()) return -1;
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return -1;
  ChildSupervisor::SpawnOptions options;
  options.childStatusFd = pair[1];
  options.parentStatusFd = pair[0];
  options.inheritStderr = true;  // its error lines reach the recorder's log
  const std::vector<std::string> argv = {
      params_.encoderPath,    "--region",    regionName_, "--path-id",
      std::to_string(pathID), "--status-fd", "3"};
  auto report = [this](pid_t pid, uint32_t message, uint64_t value) {
    uint32_t path = 0;
    {
      std::lock_guard<std::mutex> lock(encodersMutex_);
      auto it = encoders_.find(pid);
      if (it == encoders_.end() || it->second.closedReported) return;
      if (message == JX_ENCODER_MSG_FAILED) {
        if (it->second.failureReported) return;
        it->second.failureReported = true;
      }
      if (message == JX_ENCODER_MSG_CLOSED) it->second.closedReported = true;
      path = it->second.pathID;
    }
    if (params_.encoderStatusCallBack)
      params_.encoderStatusCallBack(path, uint32_t(pid), value, message);
  };
  std::lock_guard<std::mutex> lock(encodersMutex_);  // the handlers wait until the entry exists
  std::string error;
  pid_t pid = supervisor_.spawn(
      params_.encoderPath, argv, options,
      [this, report](pid_t p, int waitStatus) {
        // Ended without reporting: a death by signal or a failing exit is a
        // failure; closed all the same.
        if (WIFSIGNALED(waitStatus))
          report(p, JX_ENCODER_MSG_FAILED,
                 JX_ENCODER_FAILURE(JX_ENCODER_FAILURE_SIGNAL, WTERMSIG(waitStatus)));
        else if (WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) != 0)
          report(p, JX_ENCODER_MSG_FAILED,
                 JX_ENCODER_FAILURE(JX_ENCODER_FAILURE_EXIT, WEXITSTATUS(waitStatus)));
        report(p, JX_ENCODER_MSG_CLOSED, 0);
        std::lock_guard<std::mutex> l(encodersMutex_);
        encoders_.erase(p);
      },
      [report](pid_t p, const std::string& line) {
        if (line.rfind("opened ", 0) == 0) {
          report(p, JX_ENCODER_MSG_OPENED, 0);
        } else if (line.rfind("closed ", 0) == 0) {
          report(p, JX_ENCODER_MSG_CLOSED, 0);
        } else if (line.rfind("file-closed ", 0) == 0) {
          report(p, JX_ENCODER_MSG_FILE_CLOSED, 0);
        } else if (line.rfind("file-opened ", 0) == 0) {
          report(p, JX_ENCODER_MSG_FILE_OPENED, 0);
        } else if (line.rfind("file-joined ", 0) == 0) {
          report(p, JX_ENCODER_MSG_FILE_JOINED, 0);
        } else if (line.rfind("failed ", 0) == 0) {
          // "failed PID KIND CODE REASON"; the encoder printed the reason on its error stream.
          unsigned long kind = 0;
          long code = 0;
          if (std::sscanf(line.c_str(), "failed %*d %lu %ld", &kind, &code) < 2) return;
          report(p, JX_ENCODER_MSG_FAILED, JX_ENCODER_FAILURE(kind, code));
        }
      },
      &error);
  close(pair[1]);
  if (pid < 0) {
    std::fprintf(stderr, "earmark engine: cannot start the encoder %s: %s\n", params_.encoderPath,
                 error.c_str());
    return -1;
  }
  encoders_[pid] = Encoder{pathID, false};
  return 0;
}

}  // namespace earmark::engine
