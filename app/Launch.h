// The body of the entry point: the delegate and the controller, the main
// window, and the event loop. Returns the process's exit status.
#pragma once

class QApplication;

int launchEarmark(QApplication& app);
