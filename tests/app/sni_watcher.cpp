// The tests' StatusNotifierItem watcher as a program of its own: Qt asks the
// watcher whether a host is there with a blocking call, which a watcher in the
// asking process could never answer. Owns org.kde.StatusNotifierWatcher on the
// session bus until SIGTERM; exits 1 when the name cannot be had.
#include "desktop_services.h"

#include <QCoreApplication>

#include <signal.h>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  signal(SIGTERM, [](int) { QCoreApplication::exit(0); });
  shelltest::StatusNotifierWatcher watcher;
  if (!watcher.registered()) return 1;
  return app.exec();
}
