#include "DesktopControl.h"

#include "RecorderBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QThread>

#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace desktopcontrol {

namespace {

struct Action {
  const char* option;
  const char* method;
  const char* target;          // the state that shows it done
  const char* allowedFrom[2];  // states in which it does something
  const char* refusals[3][2];  // state -> reason
  int waitSeconds;             // until the state shows it done
};

const Action kActions[] = {
    {"--record",
     "Record",
     "Recording",
     {"Ready", "Paused"},
     {{"Recording", "Earmark is already recording"}},
     10},
    {"--pause",
     "Pause",
     "Paused",
     {"Recording", nullptr},
     {{"Ready", "Earmark is not recording"}, {"Paused", "Earmark is already paused"}},
     10},
    {"--stop",
     "Stop",
     "Ready",
     {"Recording", "Paused"},
     {{"Ready", "Earmark is not recording"}},
     10},
};

const Action* actionFor(const std::string& option) {
  for (const Action& a : kActions)
    if (option == a.option) return &a;
  return nullptr;
}

bool allowed(const Action& a, const QString& state) {
  for (const char* s : a.allowedFrom)
    if (s && state == QLatin1String(s)) return true;
  return false;
}

// A state the row has no words for is named in the general message.
std::string refusal(const Action& a, const QString& state) {
  for (const auto& r : a.refusals)
    if (r[0] && state == QLatin1String(r[0])) return r[1];
  return "Earmark cannot do that now (state " + state.toStdString() + ")";
}

int fail(int code, const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  return code;
}

// The State property; empty when the copy cannot be asked.
QString readState(QDBusConnection& bus) {
  QDBusMessage get = QDBusMessage::createMethodCall(
      desktopbus::kService, desktopbus::kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
      QStringLiteral("Get"));
  get << QString::fromLatin1(desktopbus::kInterface) << QStringLiteral("State");
  const QDBusReply<QDBusVariant> reply = bus.call(get, QDBus::Block, 5000);
  return reply.isValid() ? reply.value().variant().toString() : QString();
}

}  // namespace

bool isControlOption(const std::string& argument) { return actionFor(argument) != nullptr; }

std::string controlOption(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments)
    if (isControlOption(argument)) return argument;
  return std::string();
}

int runControlCommand(const std::string& option) {
  const Action* action = actionFor(option);
  if (!action) return fail(kRefused, "unknown option " + option);
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface() ||
      !bus.interface()->isServiceRegistered(desktopbus::kService))
    return fail(kNotRunning, "Earmark is not running");

  QDBusMessage call =
      QDBusMessage::createMethodCall(desktopbus::kService, desktopbus::kPath,
                                     desktopbus::kInterface, QString::fromLatin1(action->method));
  const QDBusReply<QString> reply = bus.call(call, QDBus::Block, 10000);
  if (!reply.isValid()) {
    // The copy can quit between the check above and this call, so a missing service here gives the
    // same answer as there.
    if (reply.error().type() == QDBusError::ServiceUnknown)
      return fail(kNotRunning, "Earmark is not running");
    return fail(kRefused, "Earmark did not answer: " + reply.error().message().toStdString());
  }
  const QString before = reply.value();
  // The call has already been made, so this decides only what is reported. For --pause,
  // "Recording" goes on to the wait, while "Ready" ends with "Earmark is not recording".
  if (!allowed(*action, before)) return fail(kRefused, refusal(*action, before));

  // The action runs on the copy's main thread after the answer: wait for its state.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(action->waitSeconds);
  for (;;) {
    const QString state = readState(bus);
    // readState gives an empty string when the call fails, which here means that the copy no
    // longer answers.
    if (state.isEmpty()) return fail(kRefused, "Earmark went away before the action was done");
    if (state == QLatin1String(action->target)) return kTaken;
    // Tested after each reading, so the state is read at least once. A reading may itself block
    // for up to 5 seconds, so the wait can run past the limit by that much.
    if (std::chrono::steady_clock::now() > until)
      return fail(kRefused, std::string("Earmark did not ") +
                                (option == "--record" ? "start recording" : "do it") + " (state " +
                                state.toStdString() + "; see its window)");
    QThread::msleep(50);
  }
}

namespace {

int handOver(QDBusConnection& bus, const std::string& absolutePath) {
  if (!bus.isConnected() || !bus.interface() ||
      !bus.interface()->isServiceRegistered(desktopbus::kService))
    return kNotRunning;
  QDBusMessage call = QDBusMessage::createMethodCall(
      desktopbus::kService, desktopbus::kPath, desktopbus::kInterface, QStringLiteral("Open"));
  call << QString::fromStdString(absolutePath);
  // The copy probes the file before it answers.
  const QDBusMessage reply = bus.call(call, QDBus::Block, 30000);
  if (reply.type() == QDBusMessage::ReplyMessage) return kTaken;
  if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown"))
    return kNotRunning;
  if (reply.errorName() == QLatin1String(desktopbus::kCannotOpen))
    return fail(kRefused, "earmark: " + reply.errorMessage().toStdString());
  return fail(kRefused, "Earmark did not open the file: " + reply.errorMessage().toStdString());
}

// True when the copy owning the name answers that it showed its window.
bool showWindowOf(QDBusConnection& bus) {
  const QString desktop = desktopbus::sessionDesktop();
  if (desktop.isEmpty() || !bus.isConnected() || !bus.interface()) return false;
  // Only a copy of this user's: another's window is not this caller's to show.
  const QDBusReply<uint> owner = bus.interface()->serviceUid(desktopbus::kService);
  if (!owner.isValid() || owner.value() != getuid()) return false;
  QDBusMessage call =
      QDBusMessage::createMethodCall(desktopbus::kService, desktopbus::kPath,
                                     desktopbus::kInterface, QStringLiteral("ShowWindow"));
  call << desktop;
  const QDBusReply<bool> reply = bus.call(call, QDBus::Block, 5000);
  return reply.isValid() && reply.value();
}

}  // namespace

int runShowCommand() {
  // A connection of its own, as for runOpenCommand.
  const QString name = QStringLiteral("earmark-show");
  bool shown;
  {
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
    shown = showWindowOf(bus);
  }
  QDBusConnection::disconnectFromBus(name);
  return shown ? kTaken : kNotRunning;
}

int runOpenCommand(const std::string& absolutePath) {
  // A connection of its own, closed before the caller's core application
  // ends: when no copy runs, this process goes on to be the copy and
  // registers on the session bus afresh.
  const QString name = QStringLiteral("earmark-open");
  int result;
  {
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
    result = handOver(bus, absolutePath);
  }
  QDBusConnection::disconnectFromBus(name);
  return result;
}

}  // namespace desktopcontrol
