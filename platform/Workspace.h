// The desktop's file manager and default applications.
//
// Each call returns false at once, without starting anything, for a target it
// refuses (nothing at the path, an address that is not web, mail or a local
// file). Otherwise it hands the target to the desktop through xdg-open and
// watches the opener for a few seconds (kHandOffWatchMs): when xdg-open cannot
// be started or exits with a failure in that time (3: no program for the
// target, 4: the program failed), `failureText`, when not empty, is shown in an
// alert (button "OK") on the main thread. After that the opener is left to run:
// a browser that xdg-open waits for is never killed, not even at quit.
// Main thread only (the opener is a QProcess of the main thread's event loop).
#pragma once
#include <string>

namespace earmark {

constexpr int kHandOffWatchMs = 4000;

// Shows the file or folder selected in the file manager (FileManager1 over
// D-Bus; without one, the containing folder through xdg-open).
bool revealInFileManager(const std::string& path, const std::string& failureText = {});
// Opens an existing file or folder with its default application.
bool openWithDefaultApplication(const std::string& path, const std::string& failureText = {});
// Opens a URL (http, https, mailto, file) in the default program.
bool openURL(const std::string& url, const std::string& failureText = {});

}  // namespace earmark
