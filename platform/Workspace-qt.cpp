// Workspace over the FileManager1 D-Bus interface and xdg-open run as a QProcess.
#include "Workspace.h"

#include "Alert.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace earmark {
namespace {

bool showItemsOverDBus(const QUrl& item) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1",
                                                     "/org/freedesktop/FileManager1",
                                                     "org.freedesktop.FileManager1", "ShowItems");
  call << QStringList{item.toString(QUrl::FullyEncoded)} << QString();
  // No file manager on the bus answers with an error at once; a slow one gets 3 s.
  QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
  return reply.type() == QDBusMessage::ReplyMessage;
}

// Starts xdg-open on `target` (one argument, never through a shell) and
// alerts when it fails within the watch time.
void handToXdgOpen(const QString& target, const std::string& failureText) {
  // No parent: a QProcess that is destroyed kills its child, and the child may
  // be the browser itself. It deletes itself once the opener has exited.
  auto* opener = new QProcess;
  opener->setProgram("xdg-open");
  opener->setArguments({target});
  opener->setStandardInputFile(QProcess::nullDevice());
  opener->setProcessChannelMode(QProcess::ForwardedChannels);
  auto watching = std::make_shared<bool>(true);
  auto fail = [watching, failureText]() {
    if (!*watching) return;
    *watching = false;
    if (!failureText.empty()) showAlert("", failureText, {"OK"});
  };
  QObject::connect(opener, &QProcess::finished, opener,
                   [opener, fail](int code, QProcess::ExitStatus status) {
                     if (status != QProcess::NormalExit || code != 0) fail();
                     opener->deleteLater();
                   });
  QObject::connect(opener, &QProcess::errorOccurred, opener,
                   [opener, fail](QProcess::ProcessError error) {
                     if (error != QProcess::FailedToStart) return;
                     fail();
                     opener->deleteLater();
                   });
  QTimer::singleShot(kHandOffWatchMs, opener, [watching]() { *watching = false; });
  opener->start();
}

}  // namespace

bool revealInFileManager(const std::string& path, const std::string& failureText) {
  const QFileInfo info(QString::fromStdString(path));
  if (path.empty() || !info.exists()) return false;
  if (showItemsOverDBus(QUrl::fromLocalFile(info.absoluteFilePath()))) return true;
  handToXdgOpen(info.isDir() ? info.absoluteFilePath() : info.absolutePath(), failureText);
  return true;
}

bool openWithDefaultApplication(const std::string& path, const std::string& failureText) {
  const QFileInfo info(QString::fromStdString(path));
  if (path.empty() || !info.exists()) return false;
  handToXdgOpen(info.absoluteFilePath(), failureText);
  return true;
}

bool openURL(const std::string& url, const std::string& failureText) {
  const QUrl u(QString::fromStdString(url), QUrl::StrictMode);
  if (!u.isValid()) return false;
  const QString scheme = u.scheme().toLower();
  // Only web, mail and local-file addresses: the text comes from files beside the program.
  if (scheme != "http" && scheme != "https" && scheme != "mailto" && scheme != "file") return false;
  handToXdgOpen(u.toString(QUrl::FullyEncoded), failureText);
  return true;
}

}  // namespace earmark
