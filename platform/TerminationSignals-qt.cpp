// Self-pipe from the signal handler to a QSocketNotifier on the main thread.
#include "TerminationSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace earmark {
namespace {

int g_pipe[2] = {-1, -1};
std::function<void(int)> g_quit;
QSocketNotifier* g_notifier = nullptr;

void handler(int signal) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  // A full pipe drops the byte: a request is already waiting.
  [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

bool onTerminationSignal(std::function<void(int signal)> quit) {
  g_quit = std::move(quit);
  if (g_notifier) return true;
  if (!QCoreApplication::instance() || pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  g_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(g_notifier, &QSocketNotifier::activated, [] {
    unsigned char byte = 0;
    while (::read(g_pipe[0], &byte, 1) == 1)
      if (g_quit) g_quit(byte);
  });
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int s : {SIGTERM, SIGINT, SIGHUP})
    if (sigaction(s, &action, nullptr) != 0) return false;
  return true;
}

}  // namespace earmark
