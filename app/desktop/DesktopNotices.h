// What the desktop's notifications tell, and when: only while the window is
// hidden, minimised or not the active window (the alerts are there
// otherwise). Plain C++; the bus call is DesktopNotifier's.
#pragma once

#include <optional>
#include <string>

namespace notices {

enum class Event {
  ScheduleStarted,  // a scheduled recording began writing its file
  ScheduleEnded,    // it reached its end date and the file is complete
  RecordingFailed,  // a device or scheduled recording ended by itself (device gone, write failed)
  ServerLost,       // a device or scheduled recording ended with the audio server's loss
  HotKeyTake,       // the stop hot key completed a take
};

struct Happening {
  Event event = Event::HotKeyTake;
  std::string file;    // the recording's file (absolute)
  std::string detail;  // why it ended, for the two failures
};

struct WindowState {
  bool visible = false;
  bool minimized = false;
  bool active = false;
};

// True when the user does not see the window: hidden, minimised or behind another.
bool userAway(const WindowState& window);

struct Notice {
  std::string summary;
  std::string body;    // plain text made safe for servers that read markup in it
  std::string folder;  // offered as "Open folder"; empty for none
  bool urgent = false;
};

// The notice for what happened, or none while the window is in front.
// Texts come from table "status".
std::optional<Notice> noticeFor(const Happening& what, const WindowState& window);

// Text shown as a notification body: servers with "body-markup" read &, < and > as markup.
std::string escapeBodyText(const std::string& text);

}  // namespace notices
