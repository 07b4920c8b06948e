/*
 * Turns recording events into desktop notices: tell() reads the window's state at that moment, and
 * a notice is shown only if noticeFor returns one for the two together.
 */
#include "NoticesController.h"

#include "RecordingEnd.h"

#include <QApplication>

NoticesController::NoticesController(QWidget* window, std::string appName)
    : m_window(window), m_notifier(std::move(appName)) {}

notices::WindowState NoticesController::windowState() const {
  notices::WindowState state;
  // The QPointer becomes null once the window is destroyed; the default state is reported then.
  if (!m_window) return state;
  state.visible = m_window->isVisible();
  state.minimized = m_window->isMinimized();
  // One of this copy's windows in front (an alert, the schedule window) counts as the window.
  state.active = m_window->isActiveWindow() || QApplication::activeWindow() != nullptr;
  return state;
}

void NoticesController::tell(const notices::Happening& what) {
  if (const auto notice = notices::noticeFor(what, windowState())) m_notifier.show(*notice);
}

void NoticesController::recordingEndedByItself(const std::string& file, const RecordingEnd& end) {
  // Any cause other than ServerLost is told as RecordingFailed.
  const notices::Event event = end.cause == RecordingEnd::Cause::ServerLost
                                   ? notices::Event::ServerLost
                                   : notices::Event::RecordingFailed;
  tell({event, file, recordingEndMessage(end)});
}
