/*
 * Runs the built program as a child process, and lets a controller of the test process answer on
 * the session bus. The constructor lays out a folder, spawns the copy from it and keeps its pid
 * and log path. From then on m_pid decides what happens: above zero there is a child to reap,
 * while -1, after a failed spawn or once ended() has reaped it, makes the destructor send nothing.
 */
#include "running_copy.h"

#include "MainControl.h"
#include "RecorderBus.h"
#include "test_env.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

extern char** environ;

namespace shelltest {

namespace fs = std::filesystem;

RunningEarmark::RunningEarmark(const std::vector<std::string>& arguments,
                               const std::string& folder) {
  const fs::path app = earmark::test::appDir();
  const fs::path copy = fs::path(earmark::test::caseDir()) / "app";
  std::error_code ec;
  fs::create_directories(copy, ec);
  for (const auto& entry : fs::directory_iterator(app, ec))
    if (entry.path().filename() != "earmark")
      fs::create_symlink(entry.path(), copy / entry.path().filename(), ec);
  // Unique on the machine: other checkouts run this test too.
  const fs::path program = copy / ("earmark-desktop-test-" + std::to_string(getpid()));
  // A real copy, because the kernel follows links when it reports a process's executable: a link
  // would show the original's name.
  fs::copy_file(app / "earmark", program, ec);
  const std::string path = program.string();
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  m_log = (copy / "app.log").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, m_log.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Duplicated rather than opened twice, so output and errors share one file offset and do not
  // overwrite each other.
  posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  if (posix_spawn(&m_pid, path.c_str(), &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
  posix_spawn_file_actions_destroy(&actions);
}

std::string RunningEarmark::log() const {
  std::ifstream in(m_log);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

RunningEarmark::~RunningEarmark() {
  if (m_pid <= 0) return;
  kill(m_pid, SIGTERM);
  // 100 waits of 0.1 s: the copy gets about ten seconds to end by itself before SIGKILL.
  for (int i = 0; i < 100; ++i) {
    if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) return;
    usleep(100000);
  }
  kill(m_pid, SIGKILL);
  waitpid(m_pid, nullptr, 0);
}

// Signal 0 only checks that the pid exists, and an exited child keeps its pid until ended() reaps
// it.
bool RunningEarmark::alive() const { return m_pid > 0 && kill(m_pid, 0) == 0; }

bool RunningEarmark::ended() {
  // Once reaped, the pid may go to another process, so it is forgotten before the destructor could
  // signal it.
  if (m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) == m_pid) m_pid = -1;
  return m_pid <= 0;
}

ControllerOnTheBus::ControllerOnTheBus(MainControl& control) {
  auto* service = new RecorderBusService(&control.device());
  service->setFileOpener(
      [&control](const std::string& path) { return control.openInEditor(path); });
  service->setWindowShower([&control] { return control.showHiddenWindow(); });
  m_registered = service->registerOnSessionBus();
}

ControllerOnTheBus::~ControllerOnTheBus() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  bus.unregisterObject(desktopbus::kPath);
  bus.interface()->unregisterService(desktopbus::kService);
}

}  // namespace shelltest
