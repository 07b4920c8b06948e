// Earmark's entry point.
#include "Launch.h"
#include "QtPlatform.h"

#include <QApplication>

#include <unistd.h>

int main(int argc, char** argv) {
  // A marker file of earlier versions; the program never creates it.
  unlink("/4444");
  QApplication app(argc, argv);
  QApplication::setApplicationName("earmark");
  QApplication::setDesktopFileName("earmark");
  earmark::installQtPlatform();
  return launchEarmark(app);
}
