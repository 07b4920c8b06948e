// The body of the entry point: the delegate and the controller, the main
// window, and the event loop. Returns the process's exit status.
#pragma once

#include <string>

class QApplication;

// `openFile`, an absolute path already checked, is opened in the Editor tab
// once the window shows; "" for none.
int launchEarmark(QApplication& app, const std::string& openFile = std::string());
