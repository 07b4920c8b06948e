// The waveform overview of a file: the peak level of each of a fixed number
// of equal time bins, computed on a worker thread from the decoded audio and
// handed out as it grows. The view maps bins to its pixel columns.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

struct waveformPeaks {
  // The file's duration: its declared one while scanning; once complete, what
  // was decoded when that differs (a cut-short or mislabelled file), the
  // peaks then spread over it.
  int64_t durationMs = 0;
  std::vector<float> peaks;  // 0..1 per bin (absolute peak over all channels)
  size_t filled = 0;         // bins computed so far, from the start
  bool complete = false;
};

// Computes the peaks of `path` into `bins` bins; `deliver` is called on the
// calling thread with a copy each time about `every` of the file has been
// read and once at the end (complete, or as far as it got). Returns false
// when the file cannot be decoded or `cancelled` was raised.
// `durationHintMs` is used when the file declares no duration.
bool computeWaveform(const std::string& path, size_t bins, int64_t durationHintMs,
                     const std::atomic<bool>& cancelled,
                     const std::function<void(const waveformPeaks&)>& deliver, double every = 0.05);

// One waveform job at a time on its own thread. start() cancels and joins the
// previous job first; the destructor does the same. Each job carries a
// generation number so that a receiver can drop late results of an earlier file.
// Whether a decoded duration differs enough from the declared one to be shown
// instead: beyond what encoder delay and padding account for.
bool waveformDurationDiffers(int64_t declaredMs, int64_t decodedMs);

class waveformWorker {
 public:
  using Deliver = std::function<void(uint64_t generation, const waveformPeaks&)>;
  waveformWorker() = default;
  ~waveformWorker() { stop(); }
  waveformWorker(const waveformWorker&) = delete;
  waveformWorker& operator=(const waveformWorker&) = delete;

  // The generation of the new job.
  uint64_t start(const std::string& path, size_t bins, int64_t durationHintMs, Deliver deliver);
  // Cancels and joins the running job.
  void stop();
  uint64_t generation() const { return m_generation; }

 private:
  std::thread m_thread;
  std::shared_ptr<std::atomic<bool>> m_cancelled;
  uint64_t m_generation = 0;
};
