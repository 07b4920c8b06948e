// Earmark's entry point.
#include "CommandLine.h"
#include "DesktopControl.h"
#include "DesktopId.h"
#include "Images.h"
#include "Launch.h"
#include "QtPlatform.h"
#include "Tool.h"
#include "editInput.h"
#include "zqprofile.h"

#include <QApplication>
#include <QCoreApplication>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// "Earmark 0.1" from the product files beside the executable.
int printVersion() {
  const CProfile product(Tool::exePath().c_str());
  if (product.GetAppName().empty()) {
    std::fprintf(stderr, "earmark: the product file in %s is missing or not signed\n",
                 Tool::exePath().c_str());
    return 1;
  }
  std::printf("%s %s\n", product.GetAppName().c_str(),
              product.GetVer().empty() ? "(no version)" : product.GetVer().c_str());
  return 0;
}

// The first file of the line, absolute against this process's folder and
// checked as the Editor checks it; "" after telling why not.
std::string fileToOpen(const std::vector<std::string>& files) {
  std::error_code ec;
  const std::string here = std::filesystem::current_path(ec).string();
  const std::string path = editInput::absolutePath(files.front(), here);
  const editInput::Verdict verdict = editInput::check(path).verdict;
  if (verdict != editInput::Verdict::Ok) {
    std::fprintf(stderr, "earmark: %s\n", editInput::message(verdict, path).c_str());
    return "";
  }
  for (size_t i = 1; i < files.size(); ++i)
    std::fprintf(stderr, "earmark: the Editor opens one file at a time; %s is not opened\n",
                 files[i].c_str());
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  // Everything but the window itself is decided before a display or the audio
  // server is touched: --help over ssh, --record under Wayland.
  const commandline::Parsed line =
      commandline::parse(std::vector<std::string>(argv + 1, argv + argc));
  switch (line.action) {
    case commandline::Action::Wrong:
      std::fprintf(stderr, "earmark: %s\n%s", line.problem.c_str(), commandline::usage().c_str());
      return desktopcontrol::kRefused;
    case commandline::Action::Help:
      std::fputs(commandline::usage().c_str(), stdout);
      return 0;
    case commandline::Action::Version:
      return printVersion();
    case commandline::Action::Control: {
      QCoreApplication core(argc, argv);
      return desktopcontrol::runControlCommand(line.control);
    }
    case commandline::Action::Window:
      break;
  }
  std::string openFile;
  if (!line.files.empty()) {
    openFile = fileToOpen(line.files);
    if (openFile.empty()) return desktopcontrol::kRefused;
    // A running copy opens it; no second copy starts, and nothing asks.
    QCoreApplication core(argc, argv);
    const int handed = desktopcontrol::runOpenCommand(openFile);
    if (handed != desktopcontrol::kNotRunning) return handed;
  } else {
    // A copy hidden in the tray comes back instead of a second copy's question.
    QCoreApplication core(argc, argv);
    if (desktopcontrol::runShowCommand() == desktopcontrol::kTaken) return 0;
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
  return launchEarmark(app, openFile);
}
