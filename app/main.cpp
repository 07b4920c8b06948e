// Earmark's entry point.
#include "DesktopControl.h"
#include "DesktopId.h"
#include "Images.h"
#include "Launch.h"
#include "QtPlatform.h"

#include <QApplication>
#include <QCoreApplication>

#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

int main(int argc, char** argv) {
  // --record, --pause, --stop talk to the running copy and never touch a display.
  const std::string control =
      desktopcontrol::controlOption(std::vector<std::string>(argv + 1, argv + argc));
  if (!control.empty()) {
    QCoreApplication core(argc, argv);
    return desktopcontrol::runControlCommand(control);
  }
  // A marker file of earlier versions; the program never creates it.
  unlink("/4444");
  // Device recordings write here: a file-size limit fails the write, never
  // the process.
  signal(SIGXFSZ, SIG_IGN);
  QApplication app(argc, argv);
  // The application name is the class of the window under X11 (StartupWMClass),
  // the desktop file name its app ID under Wayland.
  QApplication::setApplicationName(earmark::kDesktopId);
  QApplication::setDesktopFileName(earmark::kDesktopId);
  QApplication::setWindowIcon(QIcon::fromTheme(earmark::kDesktopId, iconNamed("earmark.png")));
  earmark::installQtPlatform();
  return launchEarmark(app);
}
