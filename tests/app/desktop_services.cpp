/*
 * Plays the desktop's side of the tray and notification protocols on the session bus, and works a
 * tray icon's menu as a panel would. Each server object creates its adaptor, exports it and claims
 * a well-known name; incoming calls reach the adaptor, which appends them to a vector on the
 * server object for tests to read. A menu has to be loaded before it can be searched or clicked,
 * because loading finds its object path and flattens its tree into a list.
 */
#include "desktop_services.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDateTime>
#include <QElapsedTimer>

namespace shelltest {
namespace {

const char* const kWatcherService = "org.kde.StatusNotifierWatcher";
const char* const kWatcherPath = "/StatusNotifierWatcher";
const char* const kNotificationsService = "org.freedesktop.Notifications";
const char* const kNotificationsPath = "/org/freedesktop/Notifications";

// The object is exported before the name is claimed, so a client that sees the name finds the path
// already there. A failed step skips the later ones.
bool own(const char* service, const char* path, QObject* object) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  return bus.isConnected() && bus.registerObject(path, object, QDBusConnection::ExportAdaptors) &&
         bus.registerService(service);
}

// Undoes own() in reverse: the name goes first, while the object still answers.
void disown(const char* service, const char* path) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  bus.unregisterService(service);
  bus.unregisterObject(path);
}

// One (ia{sv}av) layout node and its children, depth first.
void readLayout(const QDBusArgument& node, std::vector<MenuEntry>& out) {
  int id = 0;
  QVariantMap properties;
  // Values must be extracted in the order of the signature: the id, the property map, then the
  // array of children.
  node.beginStructure();
  node >> id >> properties;
  MenuEntry entry;
  entry.id = id;
  entry.label = properties.value("label").toString();
  // The protocol leaves out properties that have their default value, so a missing "enabled" means
  // true.
  entry.enabled = properties.value("enabled", true).toBool();
  // Id 0 is the root, a mere container. Its children are still read, so a root holding 1 (with
  // child 2) and 3 gives 1, 2, 3.
  if (id != 0) out.push_back(entry);
  node.beginArray();
  while (!node.atEnd()) {
    // Each child comes wrapped in a variant, which holds a further structure still to be
    // demarshalled.
    QDBusVariant child;
    node >> child;
    readLayout(child.variant().value<QDBusArgument>(), out);
  }
  node.endArray();
  node.endStructure();
}

// Calls and waits with the event loop running: the item may live in this very
// process, whose main thread must answer the call.
QDBusMessage callAndWait(const QDBusMessage& call) {
  // The call gives up after 5 s and the loop after 6 s, which leaves time for the timeout to
  // arrive as an error reply.
  QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call, 5000);
  QElapsedTimer clock;
  clock.start();
  while (!pending.isFinished() && clock.elapsed() < 6000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  // The default message is of invalid type, so callers see an unfinished call as a failure.
  return pending.isFinished() ? pending.reply() : QDBusMessage();
}

}  // namespace

StatusNotifierWatcher::StatusNotifierWatcher() {
  // The adaptor must exist before own() exports it; as its parent, this object deletes it.
  new StatusNotifierWatcherAdaptor(this);
  m_registered = own(kWatcherService, kWatcherPath, this);
}

StatusNotifierWatcher::~StatusNotifierWatcher() {
  if (m_registered) disown(kWatcherService, kWatcherPath);
}

StatusNotifierWatcherAdaptor::StatusNotifierWatcherAdaptor(StatusNotifierWatcher* watcher)
    : QDBusAbstractAdaptor(watcher), m_watcher(watcher) {}

QStringList StatusNotifierWatcherAdaptor::registeredItems() const {
  // A bus name as registered; an object path after the sender's unique name.
  QStringList names;
  // With sender ":1.7", the path "/StatusNotifierItem" becomes ":1.7/StatusNotifierItem".
  for (const auto& item : m_watcher->items)
    names << (item.service.startsWith('/') ? item.sender + item.service : item.service);
  return names;
}

void StatusNotifierWatcherAdaptor::RegisterStatusNotifierItem(const QString& service) {
  // The caller's unique name: Qt sets the call's context on the exported object.
  const QString sender = m_watcher->calledFromDBus() ? m_watcher->message().service() : QString();
  m_watcher->items.push_back({sender, service});
  emit StatusNotifierItemRegistered(service);
}

// A failed call gives an empty list, the same as a watcher without items.
QStringList registeredTrayItems() {
  QDBusMessage get = QDBusMessage::createMethodCall(kWatcherService, kWatcherPath,
                                                    "org.freedesktop.DBus.Properties", "Get");
  get << QStringLiteral("org.kde.StatusNotifierWatcher")
      << QStringLiteral("RegisteredStatusNotifierItems");
  const QDBusReply<QDBusVariant> reply =
      QDBusConnection::sessionBus().call(get, QDBus::Block, 5000);
  QStringList names;
  if (!reply.isValid()) return names;
  // Keeps what precedes the first slash: ":1.7/StatusNotifierItem" gives ":1.7", and a plain bus
  // name stays whole.
  for (const QString& item : reply.value().variant().toStringList())
    names << item.section('/', 0, 0);
  return names;
}

long ownerPid(const QString& busName) {
  QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
  if (!bus) return -1;
  const QDBusReply<uint> pid = bus->servicePid(busName);
  return pid.isValid() ? long(pid.value()) : -1;
}

TrayMenu::TrayMenu(const QString& sender) : m_sender(sender) {}

// The entries are replaced only once a valid layout has arrived, so a failed load leaves the
// earlier ones in place.
bool TrayMenu::load() {
  QDBusMessage get = QDBusMessage::createMethodCall(m_sender, "/StatusNotifierItem",
                                                    "org.freedesktop.DBus.Properties", "Get");
  get << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("Menu");
  const QDBusReply<QDBusVariant> menu = callAndWait(get);
  if (!menu.isValid()) return false;
  m_menuPath = menu.value().variant().value<QDBusObjectPath>().path();
  if (m_menuPath.isEmpty()) return false;
  QDBusMessage layout =
      QDBusMessage::createMethodCall(m_sender, m_menuPath, "com.canonical.dbusmenu", "GetLayout");
  // Asks for the tree from the root (0), at unlimited depth (-1), with all properties (empty
  // list).
  layout << 0 << -1 << QStringList();
  const QDBusMessage reply = callAndWait(layout);
  // The reply carries a revision number first and the layout second.
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) return false;
  m_entries.clear();
  readLayout(reply.arguments().at(1).value<QDBusArgument>(), m_entries);
  return !m_entries.empty();
}

// Labels are compared exactly as sent, and the first match wins. The pointer is valid until the
// next load().
const MenuEntry* TrayMenu::find(const QString& label) const {
  for (const MenuEntry& e : m_entries)
    if (e.label == label) return &e;
  return nullptr;
}

// True means that the item answered the event, not that the action behind it has finished.
bool TrayMenu::click(const QString& label) {
  const MenuEntry* entry = find(label);
  if (!entry) return false;
  QDBusMessage event =
      QDBusMessage::createMethodCall(m_sender, m_menuPath, "com.canonical.dbusmenu", "Event");
  event << entry->id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0))
        << uint(QDateTime::currentSecsSinceEpoch());
  const QDBusMessage reply = callAndWait(event);
  return reply.type() == QDBusMessage::ReplyMessage;
}

NotificationServer::NotificationServer() {
  new NotificationServerAdaptor(this);
  m_registered = own(kNotificationsService, kNotificationsPath, this);
}

void NotificationServer::invokeAction(uint id, const QString& action) {
  // Signals reach the bus through the exported adaptor, so it has to be the emitter.
  if (auto* adaptor = findChild<NotificationServerAdaptor*>())
    emit adaptor->ActionInvoked(id, action);
}

NotificationServer::~NotificationServer() {
  if (m_registered) disown(kNotificationsService, kNotificationsPath);
}

NotificationServerAdaptor::NotificationServerAdaptor(NotificationServer* server)
    : QDBusAbstractAdaptor(server), m_server(server) {}

// The id to replace is ignored: each call adds an entry and gets a fresh id, which keeps id 1 at
// calls[0].
uint NotificationServerAdaptor::Notify(const QString& appName, uint, const QString& icon,
                                       const QString& summary, const QString& body,
                                       const QStringList& actions, const QVariantMap& hints, int) {
  m_server->calls.push_back({appName, icon, summary, body, actions, hints});
  return m_next++;
}

QString NotificationServerAdaptor::GetServerInformation(QString& vendor, QString& version,
                                                        QString& specVersion) {
  // On the bus the returned name is the first output, followed by these reference parameters in
  // order.
  vendor = "earmark tests";
  version = "1";
  specVersion = "1.2";
  return "earmark-test-notifications";
}

}  // namespace shelltest
