// SIGTERM, SIGINT and SIGHUP as a request to quit: the handler runs on the
// main thread (from the event loop), never inside the signal handler.
#pragma once
#include <functional>

namespace earmark {

// Installs the signal handlers; `quit` replaces an earlier one. False when the
// handlers could not be installed.
bool onTerminationSignal(std::function<void(int signal)> quit);

}  // namespace earmark
