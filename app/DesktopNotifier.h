// The desktop's notifications: org.freedesktop.Notifications on the session
// bus. Calls are asynchronous and a desktop without the service only loses
// the notice. "Open folder" is offered where a notice names a folder; only the
// service's owner is listened to, and only folders this copy sent are opened.
#pragma once

#include "DesktopNotices.h"

#include <QObject>
#include <QString>

#include <map>
#include <string>

class DesktopNotifier : public QObject {
  Q_OBJECT

 public:
  // appName: the product's name, the notices' sender.
  explicit DesktopNotifier(std::string appName, QObject* parent = nullptr);

  void show(const notices::Notice& notice);

 private slots:
  void actionInvoked(uint id, const QString& action);
  void notificationClosed(uint id, uint reason);

 private:
  std::string m_appName;
  std::map<uint, std::string> m_folders;  // by the server's notification id
};
