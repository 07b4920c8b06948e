/*
 * Keeps a tray icon and its menu in step with what is recording. The constructor builds both only
 * when the desktop has a tray; otherwise m_icon stays null and update() returns at once. Menu
 * actions go out to the device controller or the Shell callbacks, while update() reads a fresh
 * snapshot through Shell::recordings and turns it into enabled entries, a picture and a tool tip.
 * Nothing here polls, so code that changes the recording state has to call update() afterwards.
 */
#include "TrayController.h"

#include "DesktopId.h"
#include "DeviceController.h"
#include "Images.h"
#include "Tool.h"

#include <QAction>
#include <QEvent>
#include <QMainWindow>
#include <QMenu>
#include <QSystemTrayIcon>

namespace {

QString trayText(const char* key, const char* fallback) {
  return QString::fromStdString(Tool::getString(key, fallback, "status"));
}

struct ActivityLook {
  tray::Activity activity;
  const char* image;      // from the resources
  const char* statusKey;  // the Device tab's status texts
  const char* status;
};

// Rest has to stay the first row, because lookOf() falls back to it for an activity that has no
// row.
const ActivityLook kLooks[] = {
    {tray::Activity::Rest, "earmark.png", "Ready", "Ready"},
    {tray::Activity::Recording, "record.png", "Recording", "Recording"},
    {tray::Activity::Paused, "pause.png", "Pause", "Paused"},
};

const ActivityLook& lookOf(tray::Activity activity) {
  for (const ActivityLook& look : kLooks)
    if (look.activity == activity) return look;
  return kLooks[0];
}

}  // namespace

TrayController::TrayController(DeviceController& device, QMainWindow* window, Shell shell)
    : m_device(device), m_window(window), m_shell(std::move(shell)) {
  // showWindow() and hideWindow() still work after this return, since they need only m_window.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
  // The menu comes first: the icon is given it below, and update() uses its actions without
  // checking them.
  makeMenu();
  m_icon = new QSystemTrayIcon(this);
  m_icon->setContextMenu(m_menu.get());
  // Only a plain click toggles the window; other activation reasons, such as a double or middle
  // click, are ignored here.
  connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
    if (why == QSystemTrayIcon::Trigger) toggleWindow();
  });
  // Runs before show(), so the icon already has its picture and tool tip when it appears.
  update();
  m_icon->show();
  if (m_window) m_window->installEventFilter(this);
}

bool TrayController::eventFilter(QObject* watched, QEvent* event) {
  // Queued, so update() runs once the window has finished with the event, not in the middle of it.
  // The event itself is passed on, so the window still receives it.
  if (watched == m_window && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
    QMetaObject::invokeMethod(this, &TrayController::update, Qt::QueuedConnection);
  return QObject::eventFilter(watched, event);
}

TrayController::~TrayController() {
  // The icon is a child of this object, and children are deleted in the QObject destructor, after
  // the members. Without this line m_menu would be destroyed while the icon still pointed to it.
  delete m_icon;  // before its menu
}

void TrayController::makeMenu() {
  m_menu = std::make_unique<QMenu>();
  m_record = m_menu->addAction(trayText("TrayRecord", "Record"));
  m_pause = m_menu->addAction(trayText("TrayPause", "Pause"));
  m_stop = m_menu->addAction(trayText("TrayStop", "Stop"));
  m_stopAll = m_menu->addAction(trayText("TrayStopAll", "Stop all recordings"));
  m_menu->addSeparator();
  m_showHide = m_menu->addAction(trayText("TrayHide", "Hide Window"));
  QAction* quit = m_menu->addAction(trayText("TrayQuit", "Quit"));
  // Queued: the menu's event (a bus call under a StatusNotifierItem) returns
  // before a take's alerts or the quit question run their event loops.
  connect(m_record, &QAction::triggered, &m_device, &DeviceController::recordFromOutside,
          Qt::QueuedConnection);
  connect(m_pause, &QAction::triggered, &m_device, &DeviceController::pause, Qt::QueuedConnection);
  connect(m_stop, &QAction::triggered, &m_device, &DeviceController::stop, Qt::QueuedConnection);
  connect(
      m_stopAll, &QAction::triggered, this,
      [this]() {
        // The Shell callbacks may be empty, and calling an empty std::function would throw.
        if (m_shell.stopAll) m_shell.stopAll();
      },
      Qt::QueuedConnection);
  connect(m_showHide, &QAction::triggered, this, &TrayController::toggleWindow);
  connect(
      quit, &QAction::triggered, this,
      [this]() {
        if (m_shell.quit) m_shell.quit();
      },
      Qt::QueuedConnection);
}

bool TrayController::shown() const {
  // Asked again: a panel that went away since the start leaves no icon to come back by.
  return m_icon && m_icon->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayController::update() {
  if (!m_icon) return;
  // Without a callback the default snapshot counts as everything at rest, which leaves only Record
  // enabled of the four recording entries.
  const tray::Recordings now = m_shell.recordings ? m_shell.recordings() : tray::Recordings{};
  const tray::MenuState menu = tray::menuState(now);
  m_record->setEnabled(menu.record);
  m_pause->setEnabled(menu.pause);
  m_stop->setEnabled(menu.stop);
  m_stopAll->setEnabled(menu.stopAll);
  const bool visible = m_window && m_window->isVisible();
  const QString showHide =
      visible ? trayText("TrayHide", "Hide Window") : trayText("TrayShow", "Show Window");
  if (m_showHide->text() != showHide) m_showHide->setText(showHide);
  const tray::Activity activity = tray::activity(now);
  // m_activity starts as Rest, so m_drawn is what lets the first pass draw a resting icon. Later
  // passes stop here unless the activity changed, which means the window title is also read again
  // only on such a change.
  if (m_drawn && activity == m_activity) return;
  m_drawn = true;
  m_activity = activity;
  const ActivityLook& look = lookOf(activity);
  // At rest the desktop theme's icon is preferred and the bundled picture is its fallback;
  // recording and paused use the bundled pictures.
  const QIcon picture = activity == tray::Activity::Rest
                            ? QIcon::fromTheme(earmark::kDesktopId, iconNamed(look.image))
                            : iconNamed(look.image);
  m_icon->setIcon(picture);
  const QString name = m_window ? m_window->windowTitle() : QString();
  const QString status =
      QString::fromStdString(Tool::getString(look.statusKey, look.status, "status"));
  m_icon->setToolTip(name.isEmpty() ? status : name + " — " + status);
}

void TrayController::showWindow() {
  if (!m_window) return;
  // show() would leave a minimised window minimised, so that case needs showNormal().
  if (m_window->isMinimized())
    m_window->showNormal();
  else
    m_window->show();
  m_window->raise();
  m_window->activateWindow();
  update();
}

void TrayController::hideWindow() {
  if (m_window) m_window->hide();
  update();
}

// A minimised window still counts as visible to Qt, so it is tested separately: a click then
// brings it back instead of hiding it.
void TrayController::toggleWindow() {
  if (m_window && m_window->isVisible() && !m_window->isMinimized())
    hideWindow();
  else
    showWindow();
}
