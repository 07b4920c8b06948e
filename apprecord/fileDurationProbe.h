// Reads a finished recording's length by decoding it, on a worker of its own
// per file: a long recording takes seconds to decode and must not hold up
// the main thread. The bin then shows the file's length, not the sum of the
// encoder's progress reports (which leave out the last partial report).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class fileDurationProbe {
 public:
  // `done` runs on the worker with the file and its decoded seconds; it is
  // not called for a file that cannot be decoded or when the probe goes.
  using Done = std::function<void(const std::string& file, double seconds)>;
  explicit fileDurationProbe(Done done) : m_done(std::move(done)) {}
  // Stops the decodes still running and waits for their workers.
  ~fileDurationProbe();
  fileDurationProbe(const fileDurationProbe&) = delete;
  fileDurationProbe& operator=(const fileDurationProbe&) = delete;

  void probe(const std::string& file);

  // Frames decoded over the file's rate; none when the file cannot be
  // opened or `cancelled` was raised.
  static std::optional<double> decodedSeconds(const std::string& file,
                                              const std::atomic<bool>& cancelled);

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);
  };
  void joinFinished();

  Done m_done;
  std::atomic<bool> m_cancelled{false};
  std::mutex m_lock;
  std::vector<Worker> m_workers;
};
