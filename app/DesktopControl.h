// `earmark --record`, `--pause`, `--stop`: ask the running copy over the
// session bus and exit. Handled before any window or display is touched (a
// core application and Qt D-Bus only), so they work over ssh and under Wayland.
#pragma once

#include <string>
#include <vector>

namespace desktopcontrol {

// True for "--record", "--pause" and "--stop".
bool isControlOption(const std::string& argument);
// The first control option of a command line; empty when there is none.
std::string controlOption(const std::vector<std::string>& arguments);

enum Exit : int { kTaken = 0, kNotRunning = 1, kRefused = 2 };

// Calls the running copy (a QCoreApplication must exist) and waits until the
// state shows the action done. kTaken; kNotRunning with "Earmark is not
// running" on standard error when no copy owns the name; kRefused with the
// reason when the state did not allow it or the action did not complete.
int runControlCommand(const std::string& option);

// `earmark FILE` with a copy running: hands the absolute path to it (Open on
// the bus). kTaken once the copy has opened it; kNotRunning, saying nothing,
// when no copy owns the name (the caller starts one); kRefused with the copy's
// reason on standard error.
int runOpenCommand(const std::string& absolutePath);

// `earmark` with a copy of this user running on this desktop, its window
// hidden in the tray: that window is shown (ShowWindow on the bus). kTaken
// when it was; kNotRunning, saying nothing, otherwise (the caller starts as
// usual, with the single-instance question).
int runShowCommand();

}  // namespace desktopcontrol
