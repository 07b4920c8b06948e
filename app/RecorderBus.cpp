/*
 * Makes the recorder controllable over the D-Bus session bus and announces its state there.
 * Record, Pause and Stop do not act themselves: they queue the work to the controller and answer
 * with the state from before it. publishState() runs after such an action and on
 * recordingStateChanged; m_published holds the last state announced, so that one change is sent
 * once. The service is a child of the controller it uses, and the adaptor is a child of the
 * service.
 */
#include "RecorderBus.h"

#include "DeviceController.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QVariantMap>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace desktopbus {

// Any number other than 1 and 2 counts as Ready, 0 included.
QString stateName(int state) {
  switch (state) {
    case 1:
      return QStringLiteral("Recording");
    case 2:
      return QStringLiteral("Paused");
    default:
      return QStringLiteral("Ready");
  }
}

QString sessionDesktop() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // Wayland is asked first because a Wayland session often sets DISPLAY as well, for X11 programs.
  // The prefix keeps the two kinds apart: "wayland-0" gives "wayland:wayland-0". An empty variable
  // counts as unset.
  if (wayland && *wayland) return QStringLiteral("wayland:") + QString::fromLocal8Bit(wayland);
  const char* x11 = std::getenv("DISPLAY");
  if (x11 && *x11) return QStringLiteral("x11:") + QString::fromLocal8Bit(x11);
  return QString();
}

}  // namespace desktopbus

// m_published starts at the present state, so nothing is announced until the state differs from
// it.
RecorderBusService::RecorderBusService(DeviceController* control)
    : QObject(control), m_control(control), m_published(control->recordingState()) {
  // ExportAdaptors finds adaptors among the registered object's children, so this one must exist
  // before registerOnSessionBus().
  new RecorderBusAdaptor(this);
  connect(control, &DeviceController::recordingStateChanged, this,
          &RecorderBusService::publishState);
}

bool RecorderBusService::registerOnSessionBus() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  // The object goes before the name, so that a client that sees the name appear finds the object
  // in place.
  if (!bus.registerObject(desktopbus::kPath, this, QDBusConnection::ExportAdaptors)) return false;
  QDBusConnectionInterface* daemon = bus.interface();
  if (!daemon) return false;
  // Never replaceable: any client of the bus could otherwise take the name and
  // answer for Earmark. Queued: a copy started by "Quit and Relaunch" while the
  // old one is still ending gets the name when that one goes.
  const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
      daemon->registerService(desktopbus::kService, QDBusConnectionInterface::QueueService,
                              QDBusConnectionInterface::DontAllowReplacement);
  if (!reply.isValid()) return false;
  if (reply.value() == QDBusConnectionInterface::ServiceQueued)
    std::fprintf(stderr,
                 "earmark: %s is taken on the session bus; desktop control starts when its "
                 "owner lets it go\n",
                 desktopbus::kService);
  // A queued request counts as success too, since the name comes later without another call.
  return reply.value() != QDBusConnectionInterface::ServiceNotRegistered;
}

QString RecorderBusService::state() const {
  return desktopbus::stateName(m_control->recordingState());
}

// Each action is queued only where it does something: record from ready or
// paused, pause while recording, stop while recording or paused.
QString RecorderBusService::Record() {
  // Read before anything is queued: Record on a ready recorder answers "Ready", and the new state
  // follows as a signal.
  const QString now = state();
  const int s = m_control->recordingState();
  if (s == 0 || s == 2)
    QMetaObject::invokeMethod(
        m_control,
        [this]() {
          m_control->recordFromOutside();
          publishState();
        },
        Qt::QueuedConnection);
  return now;
}

QString RecorderBusService::Pause() {
  const QString now = state();
  if (m_control->recordingState() == 1)
    QMetaObject::invokeMethod(
        m_control,
        [this]() {
          m_control->pause();
          // If pause() has already led to an announcement through recordingStateChanged, this call
          // finds the state unchanged and sends nothing.
          publishState();
        },
        Qt::QueuedConnection);
  return now;
}

QString RecorderBusService::Stop() {
  const QString now = state();
  const int s = m_control->recordingState();
  if (s == 1 || s == 2)
    QMetaObject::invokeMethod(
        m_control,
        [this]() {
          m_control->stop();
          publishState();
        },
        Qt::QueuedConnection);
  return now;
}

void RecorderBusService::Open(const QString& absolutePath) {
  // An empty string means the file was accepted; any other text is the reason for refusal and goes
  // to the caller in the error reply.
  const std::string refused = m_openFile ? m_openFile(absolutePath.toStdString())
                                         : std::string("this copy of Earmark opens no files");
  if (!refused.empty() && calledFromDBus())
    sendErrorReply(QString::fromLatin1(desktopbus::kCannotOpen), QString::fromStdString(refused));
}

bool RecorderBusService::callerIsThisUser() const {
  // A direct call inside the process has no bus message whose sender could be looked up.
  if (!calledFromDBus()) return true;
  QDBusConnectionInterface* daemon = connection().interface();
  if (!daemon) return false;
  const QDBusReply<uint> uid = daemon->serviceUid(message().service());
  // The user id comes from the bus daemon, not from the caller; a failed lookup counts as another
  // user.
  return uid.isValid() && uid.value() == getuid();
}

// An empty desktop is refused by itself, or a caller and a copy that both lack a display would
// compare as equal.
bool RecorderBusService::ShowWindow(const QString& desktop) {
  // Another user's or another display's call would bring the window up where
  // nobody asked for it.
  if (!m_showWindow || desktop.isEmpty() || desktop != desktopbus::sessionDesktop()) return false;
  return callerIsThisUser() && m_showWindow();
}

void RecorderBusService::publishState() {
  const int current = m_control->recordingState();
  if (current == m_published) return;
  m_published = current;
  QDBusMessage signal = QDBusMessage::createSignal(
      desktopbus::kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
      QStringLiteral("PropertiesChanged"));
  // PropertiesChanged carries three arguments: the interface, the changed properties with their
  // values, and the names of those invalidated without a value, here none.
  signal << QString::fromLatin1(desktopbus::kInterface)
         << QVariantMap{{QStringLiteral("State"), desktopbus::stateName(current)}} << QStringList();
  QDBusConnection::sessionBus().send(signal);
}

RecorderBusAdaptor::RecorderBusAdaptor(RecorderBusService* service)
    : QDBusAbstractAdaptor(service), m_service(service) {
  // publishState() sends its signal itself, so the adaptor passes on none of the service's
  // signals.
  setAutoRelaySignals(false);
}
