/*
 * Decides whether a recording event deserves a desktop notification and composes its text.
 * noticeFor() gives nothing while the window is in front; otherwise it finds the event's row in
 * kNoticeTexts, fetches the localised strings, inserts the file and escapes the body. No state is
 * kept between calls, and sending the notice is left to the caller.
 */
#include "DesktopNotices.h"

#include "MessageText.h"
#include "Tool.h"

namespace notices {
namespace {

struct NoticeText {
  Event event;
  const char* summaryKey;
  const char* summary;
  const char* bodyKey;
  const char* body;  // %@: the file
  bool urgent;
};

// Localised from table "status".
const NoticeText kNoticeTexts[] = {
    {Event::ScheduleStarted, "NoticeScheduleStarted", "Scheduled recording started",
     "NoticeRecordingInto", "Recording into %@", false},
    {Event::ScheduleEnded, "NoticeScheduleEnded", "Scheduled recording ended", "NoticeSavedAs",
     "Saved as %@", false},
    {Event::RecordingFailed, "NoticeRecordingFailed", "Recording stopped", "NoticeStoppedFile",
     "%@", true},
    {Event::ServerLost, "NoticeServerLost", "Recording stopped: the audio server went away",
     "NoticeStoppedFile", "%@", true},
    {Event::HotKeyTake, "NoticeHotKeyTake", "Recording saved", "NoticeSavedAs", "Saved as %@",
     false},
};

// "/a/b.wav" gives "/a" and "/b.wav" gives "/"; a name without a slash gives "", so no folder is
// offered.
std::string folderOf(const std::string& file) {
  const size_t slash = file.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : file.substr(0, slash);
}

}  // namespace

bool userAway(const WindowState& window) {
  return !window.visible || window.minimized || !window.active;
}

std::optional<Notice> noticeFor(const Happening& what, const WindowState& window) {
  if (!userAway(window)) return std::nullopt;
  for (const NoticeText& t : kNoticeTexts) {
    if (t.event != what.event) continue;
    Notice notice;
    notice.summary = Tool::getString(t.summaryKey, t.summary, "status");
    std::string body = formatWithText(Tool::getString(t.bodyKey, t.body, "status"), what.file);
    if (!what.detail.empty()) body += "\n" + what.detail;
    // Escaped last, so that special characters in the file name and in the detail are covered too.
    notice.body = escapeBodyText(body);
    notice.folder = folderOf(what.file);
    notice.urgent = t.urgent;
    return notice;
  }
  // Reached only by an event that has no row in the table.
  return std::nullopt;
}

// A single pass over the input, so the ampersands it writes are not escaped again. Multi-byte
// UTF-8 characters pass unchanged, as their bytes never equal the three ASCII ones.
std::string escapeBodyText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace notices
