/*
 * Sends each notice as an asynchronous Notify call and, once the server replies with an id, keeps
 * the notice's folder under that id. A later action signal carries only the id, so the map is what
 * leads back to the folder, which then goes to the desktop hand-off. An entry is dropped when its
 * action is taken or its notification closes.
 */
#include "DesktopNotifier.h"

#include "DesktopHandOff.h"
#include "DesktopId.h"
#include "Tool.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace {

const char* const kService = "org.freedesktop.Notifications";
const char* const kPath = "/org/freedesktop/Notifications";
const char* const kInterface = "org.freedesktop.Notifications";
const char* const kOpenFolder = "open-folder";
const int kServerDefaultTimeout = -1;

}  // namespace

DesktopNotifier::DesktopNotifier(std::string appName, QObject* parent)
    : QObject(parent), m_appName(std::move(appName)) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  // With the service named, Qt delivers the signals of its owner only.
  bus.connect(kService, kPath, kInterface, "ActionInvoked", this,
              SLOT(actionInvoked(uint, QString)));
  bus.connect(kService, kPath, kInterface, "NotificationClosed", this,
              SLOT(notificationClosed(uint, uint)));
}

void DesktopNotifier::show(const notices::Notice& notice) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QStringList actions;
  // The list holds pairs, key then label; left empty, it offers no button.
  if (!notice.folder.empty())
    actions << kOpenFolder
            << QString::fromStdString(Tool::getString("NoticeOpenFolder", "Open folder", "status"));
  QVariantMap hints{{"desktop-entry", QString::fromLatin1(earmark::kDesktopId)}};
  // The notification specification wants a byte here, and a plain int would be sent as a 32-bit
  // integer; 2 is critical, 1 normal.
  hints.insert("urgency", QVariant::fromValue<uchar>(notice.urgent ? 2 : 1));
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Notify");
  // Order and types must match Notify's signature; the 0 asks for a new notification instead of
  // replacing one.
  call << QString::fromStdString(m_appName) << uint(0) << QString::fromLatin1(earmark::kDesktopId)
       << QString::fromStdString(notice.summary) << QString::fromStdString(notice.body) << actions
       << hints << kServerDefaultTimeout;
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
  // Copied because the reply arrives after show() has returned, when the notice may be gone.
  const std::string folder = notice.folder;
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, folder](QDBusPendingCallWatcher* done) {
            const QDBusPendingReply<uint> reply = *done;
            if (reply.isValid() && !folder.empty()) m_folders[reply.value()] = folder;
            done->deleteLater();
          });
}

void DesktopNotifier::actionInvoked(uint id, const QString& action) {
  const auto found = m_folders.find(id);
  if (found == m_folders.end() || action != kOpenFolder) return;
  // Copied first, since erasing the entry destroys its string.
  const std::string folder = found->second;
  m_folders.erase(found);
  handOff(HandOffKind::OpenFolder, folder);
}

// Erasing an unknown id does nothing, so a close after the action is harmless.
void DesktopNotifier::notificationClosed(uint id, uint) { m_folders.erase(id); }
