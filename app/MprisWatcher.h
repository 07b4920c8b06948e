// The media players on the session bus (org.mpris.MediaPlayer2.*): their names
// as they come and go with their owners' processes, their Metadata and
// PlaybackStatus as they change, handed to the core's track watch. The
// decisions (which application, where to cut) are the core's.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

class appRecordingCore;

class MprisWatcher : public QObject {
  Q_OBJECT

 public:
  // `changed` runs after any player change (the rows' tool tips follow).
  MprisWatcher(appRecordingCore& core, std::function<void()> changed, QObject* parent = nullptr);

 private slots:
  void nameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);
  void propertiesChanged(const QString& interface, const QVariantMap& changed,
                         const QStringList& invalidated, const QDBusMessage& message);

 private:
  void addPlayer(const QString& name);
  // Metadata and PlaybackStatus of the player (a property set, changed or all).
  void announce(const QString& name, const QVariantMap& properties, bool initial);
  // The player's well-known name for a signal's sender (its unique name).
  QString playerOfSender(const QString& sender) const;

  appRecordingCore& m_core;
  std::function<void()> m_changed;
  QDBusConnection m_bus;
  QMap<QString, QString> m_owners;  // well-known name -> unique name
};
