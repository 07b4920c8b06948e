// Workspace over the FileManager1 D-Bus interface, xdg-open and QDesktopServices.
#include "Workspace.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QUrl>

namespace earmark {
namespace {

bool showItemsOverDBus(const QUrl& item) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QDBusMessage call = QDBusMessage::createMethodCall(
      "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems");
  call << QStringList{item.toString(QUrl::FullyEncoded)} << QString();
  // No file manager on the bus answers with an error at once; a slow one gets 3 s.
  QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
  return reply.type() == QDBusMessage::ReplyMessage;
}

}  // namespace

bool revealInFileManager(const std::string& path) {
  const QFileInfo info(QString::fromStdString(path));
  if (path.empty() || !info.exists()) return false;
  if (showItemsOverDBus(QUrl::fromLocalFile(info.absoluteFilePath()))) return true;
  const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
  return QProcess::startDetached("xdg-open", {folder});
}

bool openWithDefaultApplication(const std::string& path) {
  const QFileInfo info(QString::fromStdString(path));
  if (path.empty() || !info.exists()) return false;
  return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
}

bool openURL(const std::string& url) {
  const QUrl u(QString::fromStdString(url), QUrl::StrictMode);
  if (!u.isValid()) return false;
  const QString scheme = u.scheme().toLower();
  // Only web, mail and local-file addresses: the text comes from files beside the program.
  if (scheme != "http" && scheme != "https" && scheme != "mailto" && scheme != "file") return false;
  return QDesktopServices::openUrl(u);
}

}  // namespace earmark
