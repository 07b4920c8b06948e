// Tells the desktop what happened to recordings while the user is away from
// the main window: scheduled recordings that started or ended, recordings that
// ended by themselves, takes the stop hot key saved. What to tell and when is
// DesktopNotices' (Qt-free); this side reads the window's state and sends.
#pragma once

#include "DesktopNotices.h"
#include "DesktopNotifier.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <string>

struct RecordingEnd;

class NoticesController : public QObject {
  Q_OBJECT

 public:
  // window: the main window whose state decides (borrowed).
  NoticesController(QWidget* window, std::string appName);

  void tell(const notices::Happening& what);
  // A device or scheduled recording that ended by itself.
  void recordingEndedByItself(const std::string& file, const RecordingEnd& end);

 private:
  notices::WindowState windowState() const;

  QPointer<QWidget> m_window;
  DesktopNotifier m_notifier;
};
