// The status icon in the desktop's tray (Qt's QSystemTrayIcon: a
// StatusNotifierItem where the desktop runs a watcher). It shows rest,
// recording or paused; its menu records, pauses and stops the Device tab's
// take, stops every recording, shows or hides the window and quits. What it
// shows and enables is TrayState's (Qt-free). Without a tray on the desktop
// nothing is made and shown() stays false.
#pragma once

#include "TrayState.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class DeviceController;
class QAction;
class QMainWindow;
class QMenu;
class QSystemTrayIcon;

class TrayController : public QObject {
  Q_OBJECT

 public:
  // What the tray needs of the rest of the window.
  struct Shell {
    std::function<tray::Recordings()> recordings;  // what records now
    std::function<void()> stopAll;                 // ends every recording
    std::function<void()> quit;                    // the application's quit
  };
  // device: what Record, Pause and Stop act on (borrowed).
  TrayController(DeviceController& device, QMainWindow* window, Shell shell);
  ~TrayController() override;

  // True while the icon is in the desktop's tray (the desktop still has one).
  bool shown() const;
  // Brings the icon, its tool tip and the menu's entries up to date.
  void update();
  void showWindow();
  void hideWindow();

 protected:
  // The window shown or hidden by any means: the menu's Show/Hide follows.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void makeMenu();
  void toggleWindow();

  DeviceController& m_device;
  QPointer<QMainWindow> m_window;
  Shell m_shell;
  std::unique_ptr<QMenu> m_menu;  // QSystemTrayIcon does not own its menu
  QSystemTrayIcon* m_icon = nullptr;
  QAction* m_record = nullptr;
  QAction* m_pause = nullptr;
  QAction* m_stop = nullptr;
  QAction* m_stopAll = nullptr;
  QAction* m_showHide = nullptr;
  bool m_drawn = false;
  tray::Activity m_activity = tray::Activity::Rest;
};
