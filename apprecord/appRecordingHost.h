// What application recording's core needs from the window: a main thread to
// run its engine events on, and a place to say what changed. The core never
// draws; the window never changes the core's state behind its back.
#pragma once

#include <functional>
#include <string>

class appRecordingHost {
 public:
  virtual ~appRecordingHost() = default;
  // Queues the call for the main thread: never runs it in place (the engine
  // calls back inside its own start and stop calls), keeps order, never blocks.
  virtual void postToMainThread(std::function<void()> call) = 0;
  // Runs the main thread's queued calls for about `millis` (the quit waits so
  // for the encoders' close reports).
  virtual void runMainThreadEvents(int millis) = 0;
  // An item's status, buttons or encoder changed: the application list is redrawn.
  virtual void appListChanged() = 0;
  // Entries of the record bin were added, changed or ended.
  virtual void recordBinChanged() = 0;
  // A message for the user, with an "OK" button.
  virtual void alert(const std::string& text) = 0;
  // A recording ended by a failure (serverLost: the audio server went away)
  // and its file was completed, just before its alert: `file` is its full
  // path (empty when unknown), `why` the alert's text.
  virtual void recordingFailed(const std::string& /*file*/, bool /*serverLost*/,
                               const std::string& /*why*/) {}
};
