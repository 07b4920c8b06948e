/*
 * Follows the media players on the session bus and passes their tracks and playback states to the
 * core. The constructor subscribes to the bus signals and then registers the players already
 * running through addPlayer, the same path that later arrivals take. Both the first full query and
 * later change signals end in announce, which updates the core's track watch before telling the
 * core of a change. Signals identify their sender by unique name, so m_owners must hold a player
 * before its changes can be matched; others are dropped.
 */
#include "MprisWatcher.h"

#include "appRecordingCore.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>

#include <time.h>

namespace {

const QString kPlayerPrefix = QStringLiteral("org.mpris.MediaPlayer2.");
const QString kPlayerPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// The monotonic clock doesn't jump when the system time is set, so differences between two
// readings stay meaningful. 2 s and 500,000,000 ns give 2,500,000.
uint64_t monotonicMicros() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}

// A property's value: variants and bus arguments unwrapped.
QVariant plain(const QVariant& value) {
  // Recursion removes variants nested in variants. A QDBusArgument comes back still packed, and
  // metadataMap and text unpack it into the type they need.
  if (value.canConvert<QDBusVariant>()) return plain(value.value<QDBusVariant>().variant());
  return value;
}

QVariantMap metadataMap(const QVariant& value) {
  const QVariant v = plain(value);
  // A map nested inside a property value arrives as a packed bus argument; a plain toMap() on it
  // would give an empty map.
  if (v.canConvert<QDBusArgument>()) return qdbus_cast<QVariantMap>(v.value<QDBusArgument>());
  return v.toMap();
}

// Brings the forms a metadata value can take to one string: an object path gives its path, a list
// its items joined, so two artists become "A, B". A missing key gives an empty string.
QString text(const QVariant& value) {
  const QVariant v = plain(value);
  if (v.canConvert<QDBusObjectPath>()) return v.value<QDBusObjectPath>().path();
  if (v.canConvert<QDBusArgument>()) {
    const QStringList list = qdbus_cast<QStringList>(v.value<QDBusArgument>());
    return list.join(QStringLiteral(", "));
  }
  if (v.typeId() == QMetaType::QStringList) return v.toStringList().join(QStringLiteral(", "));
  return v.toString();
}

// Fields the player doesn't send stay empty, and a missing track number becomes 0.
playerTrack trackOf(const QVariantMap& metadata) {
  playerTrack t;
  t.trackID = text(metadata.value(QStringLiteral("mpris:trackid"))).toStdString();
  t.title = text(metadata.value(QStringLiteral("xesam:title"))).toStdString();
  t.artist = text(metadata.value(QStringLiteral("xesam:artist"))).toStdString();
  t.album = text(metadata.value(QStringLiteral("xesam:album"))).toStdString();
  t.trackNumber = plain(metadata.value(QStringLiteral("xesam:trackNumber"))).toInt();
  t.artUrl = text(metadata.value(QStringLiteral("mpris:artUrl"))).toStdString();
  return t;
}

// The comparison is case-sensitive, and any other text, the empty one included, gives unknown.
playbackStatus statusOf(const QString& s) {
  if (s == QLatin1String("Playing")) return playbackStatus::playing;
  if (s == QLatin1String("Paused")) return playbackStatus::paused;
  if (s == QLatin1String("Stopped")) return playbackStatus::stopped;
  return playbackStatus::unknown;
}

}  // namespace

MprisWatcher::MprisWatcher(appRecordingCore& core, std::function<void()> changed, QObject* parent)
    : QObject(parent),
      m_core(core),
      m_changed(std::move(changed)),
      m_bus(QDBusConnection::sessionBus()) {
  // Without a session bus the object stays idle: no subscription and no players.
  if (!m_bus.isConnected()) return;
  m_bus.connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"), this,
                SLOT(nameOwnerChanged(QString, QString, QString)));
  // Any sender: the slot finds the player by the sender's unique name.
  m_bus.connect(QString(), kPlayerPath, kProperties, QStringLiteral("PropertiesChanged"), this,
                SLOT(propertiesChanged(QString, QVariantMap, QStringList, QDBusMessage)));
  // Listed after subscribing, so a player that starts in between is still reported by its signal.
  // A failed call yields an empty list.
  const QDBusReply<QStringList> names = m_bus.interface()->registeredServiceNames();
  for (const QString& name : names.value())
    if (name.startsWith(kPlayerPrefix)) addPlayer(name);
}

void MprisWatcher::nameOwnerChanged(const QString& name, const QString&, const QString& newOwner) {
  if (!name.startsWith(kPlayerPrefix)) return;
  // The old entry goes first even when the name only passes to another process. An empty newOwner
  // means the name has left the bus; otherwise addPlayer registers it again with the new process
  // id.
  m_core.tracks().playerVanished(name.toStdString());
  m_owners.remove(name);
  if (!newOwner.isEmpty()) addPlayer(name);
  if (m_changed) m_changed();
}

void MprisWatcher::addPlayer(const QString& name) {
  const QDBusReply<uint> pid = m_bus.interface()->servicePid(name);
  const QDBusReply<QString> owner = m_bus.interface()->serviceOwner(name);
  // The player may quit between the announcement of its name and these queries; then nothing is
  // registered.
  if (!pid.isValid() || !owner.isValid()) return;
  m_owners[name] = owner.value();
  // The core has to know the player and its process before announce reports a track for it.
  m_core.tracks().playerAppeared(name.toStdString(), pid_t(pid.value()));
  QDBusMessage get =
      QDBusMessage::createMethodCall(name, kPlayerPath, kProperties, QStringLiteral("GetAll"));
  get << kPlayerInterface;
  // Blocks the calling thread for up to 2000 ms. A player that doesn't answer stays registered,
  // and its track becomes known with its next change signal.
  const QDBusMessage reply = m_bus.call(get, QDBus::Block, 2000);
  if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
    announce(name, qdbus_cast<QVariantMap>(reply.arguments().first().value<QDBusArgument>()), true);
  if (m_changed) m_changed();
}

QString MprisWatcher::playerOfSender(const QString& sender) const {
  for (auto it = m_owners.begin(); it != m_owners.end(); ++it)
    if (it.value() == sender) return it.key();
  return {};
}

void MprisWatcher::propertiesChanged(const QString& interface, const QVariantMap& changed,
                                     const QStringList&, const QDBusMessage& message) {
  // The signal also fires for other interfaces at the same object path; their properties are of no
  // interest here.
  if (interface != kPlayerInterface) return;
  const QString name = playerOfSender(message.service());
  if (name.isEmpty()) return;
  announce(name, changed, false);
  if (m_changed) m_changed();
}

void MprisWatcher::announce(const QString& name, const QVariantMap& properties, bool initial) {
  const uint64_t at = monotonicMicros();
  const std::string player = name.toStdString();
  // A change signal carries only some of the properties. One that is absent is left alone rather
  // than reported as empty or unknown.
  if (properties.contains(QStringLiteral("Metadata"))) {
    const playerTrack track = trackOf(metadataMap(properties.value(QStringLiteral("Metadata"))));
    // trackAnnounced stands first so that it runs for the initial state too. Only
    // playerTrackChanged is held back then, since finding a player with a track already loaded is
    // not a track change.
    if (m_core.tracks().trackAnnounced(player, track) && !initial)
      m_core.playerTrackChanged(player, at);
  }
  if (properties.contains(QStringLiteral("PlaybackStatus"))) {
    m_core.tracks().statusAnnounced(
        player, statusOf(plain(properties.value(QStringLiteral("PlaybackStatus"))).toString()));
    m_core.playerStatusChanged(player);
  }
}
