// A device recording that ends without the user asking: its input device went
// away, the audio server went away, or the file could not be written. Whoever
// sees the end reports it once to the recorder's RecordingEndNotice, from any
// thread; the owner of the recorder (the main controller) is told on the main
// thread, stops and deletes the recorder there (which completes the file up to
// that point), leaves "Recording" and shows the reason in an alert.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

struct RecordingEnd {
  enum class Cause {
    DeviceRemoved,  // detail: the device's name
    ServerLost,     // detail: the server's error text
    WriteFailed,    // detail: the writer's error text
  };
  Cause cause = Cause::DeviceRemoved;
  std::string detail;
};

// The text of the alert for an end (localised from table "status").
std::string recordingEndMessage(const RecordingEnd& end);

// The one report of a recorder's end. Thread rules: setHandler on the owner's
// thread before the recording starts; report from any thread (the audio
// server's, the writer's); the handler runs on the reporting thread with no
// lock of the reporter held, so it must only post to the main thread.
class RecordingEndNotice {
 public:
  using Handler = std::function<void(const RecordingEnd&)>;

  void setHandler(Handler handler) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_handler = std::move(handler);
  }
  // The first report wins and reaches the handler; later ones are dropped.
  // True when this report was the first.
  bool report(RecordingEnd::Cause cause, const std::string& detail) {
    if (m_reported.exchange(true)) return false;
    Handler handler;
    {
      std::lock_guard<std::mutex> hold(m_lock);
      handler = m_handler;
    }
    if (handler) handler(RecordingEnd{cause, detail});
    return true;
  }
  bool reported() const { return m_reported.load(); }

 private:
  std::atomic<bool> m_reported{false};
  std::mutex m_lock;  // guards m_handler only
  Handler m_handler;
};
