// The desktop's services as the tray and notification tests need them, on the
// private session bus of scripts/with-services: a StatusNotifierItem watcher
// with a host (so Qt puts its tray icon there), the item's menu pressed through
// com.canonical.dbusmenu, and a notification server that records Notify calls.
// The watcher runs as a program of its own (sni_watcher.cpp), started before
// any tray icon is made: Qt decides once per process whether there is a tray.
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <vector>

namespace shelltest {

// Owns org.kde.StatusNotifierWatcher with IsStatusNotifierHostRegistered true.
class StatusNotifierWatcher : public QObject, public QDBusContext {
  Q_OBJECT

 public:
  StatusNotifierWatcher();
  ~StatusNotifierWatcher() override;
  bool registered() const { return m_registered; }

  struct Item {
    QString sender;   // the registering connection's unique name
    QString service;  // what it registered (a bus name or an object path)
  };
  std::vector<Item> items;

 private:
  bool m_registered = false;
};

class StatusNotifierWatcherAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
  Q_PROPERTY(int ProtocolVersion READ protocolVersion)
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)

 public:
  explicit StatusNotifierWatcherAdaptor(StatusNotifierWatcher* watcher);
  bool hostRegistered() const { return true; }
  int protocolVersion() const { return 0; }
  QStringList registeredItems() const;

 public slots:
  void RegisterStatusNotifierItem(const QString& service);
  void RegisterStatusNotifierHost(const QString&) {}

 signals:
  void StatusNotifierItemRegistered(const QString& service);
  void StatusNotifierHostRegistered();

 private:
  StatusNotifierWatcher* m_watcher;
};

// The bus names of the items registered with the watcher now.
QStringList registeredTrayItems();
// The process that owns a bus name, or -1.
long ownerPid(const QString& busName);

// One entry of a dbusmenu layout.
struct MenuEntry {
  int id = 0;
  QString label;
  bool enabled = true;
};

// The menu of the item that `sender` registered: its entries, and a click on one.
class TrayMenu {
 public:
  explicit TrayMenu(const QString& sender);
  // Reads the item's Menu property and the layout; false when either failed.
  bool load();
  const std::vector<MenuEntry>& entries() const { return m_entries; }
  // The entry of that label, or null.
  const MenuEntry* find(const QString& label) const;
  // Sends a "clicked" event for the entry of that label; false when there is none.
  bool click(const QString& label);

 private:
  QString m_sender;
  QString m_menuPath;
  std::vector<MenuEntry> m_entries;
};

// Owns org.freedesktop.Notifications and records every Notify call.
class NotificationServer : public QObject {
  Q_OBJECT

 public:
  NotificationServer();
  ~NotificationServer() override;
  bool registered() const { return m_registered; }

  struct Call {
    QString appName, icon, summary, body;
    QStringList actions;
    QVariantMap hints;
  };
  std::vector<Call> calls;  // the call of id N is calls[N - 1]
  // The user pressed an action of notification `id`: ActionInvoked on the bus.
  void invokeAction(uint id, const QString& action);

 private:
  bool m_registered = false;
};

class NotificationServerAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  explicit NotificationServerAdaptor(NotificationServer* server);

 public slots:
  uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap& hints,
              int timeout);
  QStringList GetCapabilities() { return {"actions", "body"}; }
  QString GetServerInformation(QString& vendor, QString& version, QString& specVersion);
  void CloseNotification(uint) {}

 signals:
  void ActionInvoked(uint id, const QString& action);
  void NotificationClosed(uint id, uint reason);

 private:
  NotificationServer* m_server;
  uint m_next = 1;
};

}  // namespace shelltest
