// One edit at a time: the worker thread that runs the transcoder over the
// clip description, and the hand-over of its reports to the main thread.
//
// Lifetime rules: the worker lives until the engine returns. cancel() only
// raises the engine's stop flag and lets it finish; the thread is joined,
// never destroyed while running. Reports are posted to the main thread
// without waiting and dropped once detach() was called (the controller is
// gone). The engine's state is process-wide, so a new run cannot start while
// an earlier one (even a cancelled one) has not returned: state() stays
// Stopping until its end has been handled on the main thread.
#pragma once

#include "editOutput.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// How a run ended, handed to the main thread once the engine has returned.
struct editRunEnd {
  int result = 0;       // of zq_encodrder_start
  bool sawEnd = false;  // the engine sent its end (code 3)
  int errorLines = 0;   // code-4 lines of this run
  bool cancelled = false;
  std::string lastLogLine;  // last code-7 line, without its line end

  // A written file: the engine ended normally and reported no error.
  bool succeeded() const { return result == 0 && errorLines == 0 && !cancelled; }
  // Refused before the output was opened: no end came.
  bool refused() const { return result < 0 && !sawEnd; }
};

// Told on the main thread.
class editRunListener {
 public:
  virtual ~editRunListener() = default;
  virtual void setProgress(int percent) = 0;
  virtual void RunError(const std::string& text) = 0;
  virtual void postRun(const editRunEnd& end) = 0;
};

class editRun {
 public:
  enum class State { Idle, Running, Stopping };
  // Runs a function on the main thread later, without waiting.
  using Poster = std::function<void(std::function<void()>)>;

  struct Settings {
    std::string output;       // the path written
    std::string workDir;      // "zqcurworkdir"
    std::string description;  // the "zqmulsrc" input
    editOutput::Options formatOptions;
    std::string bitrate;  // "ab"; empty for none
  };

  editRun(Poster poster, editRunListener* listener);
  // Stops a running engine and joins its worker.
  ~editRun();
  editRun(const editRun&) = delete;
  editRun& operator=(const editRun&) = delete;

  // Main thread. False while a run (or a cancelled one) has not ended.
  bool start(Settings settings);
  // Main thread: raises the stop flag of a running run.
  void cancel();
  State state() const { return m_state; }
  bool workerAlive() const;

  // Quit: stops the engine and waits at most `limit` for the worker; false
  // when it is still running (it cannot be joined then).
  bool stopAndJoin(std::chrono::milliseconds limit);
  // No more reports reach the listener.
  void detach();

  // The engine's host callback; code 1 makes `value` (an editRun*) the run it serves.
  static int zqen_callback(int code, long value);
  // Error lines are handed over with at most this many bytes.
  static constexpr size_t kMaxErrorText = 1023;

 private:
  struct Mailbox {
    editRun* run = nullptr;
    editRunListener* listener = nullptr;
  };

  void edtMain();
  int onCode(int code, long value);
  void post(std::function<void(Mailbox&)> deliver);
  void joinWorker();

  Poster m_poster;
  std::shared_ptr<Mailbox> m_mailbox;
  State m_state = State::Idle;
  Settings m_settings;
  std::thread m_thread;
  std::atomic<bool> m_cancelled{false};
  // Worker side of the run, read by the main thread only through the posted end.
  editRunEnd m_end;
  mutable std::mutex m_doneLock;
  std::condition_variable m_doneCond;
  bool m_done = true;
};
