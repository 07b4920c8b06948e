// GoogleTest main shared by every test binary: each test case runs with its own
// HOME and XDG folders so no test sees another's settings.
#include "test_env.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

namespace earmark::test {
namespace {
std::string g_caseDir;
}

std::string sourceDir() {
  const char* s = std::getenv("EARMARK_SOURCE_DIR");
  return s ? s : ".";
}

std::string appDir() {
  const char* s = std::getenv("EARMARK_APP_DIR");
  return s ? s : ".";
}

std::string caseDir() { return g_caseDir; }

int runCommand(const char* const argv[], std::string* output) {
  int pipeFds[2] = {-1, -1};
  if (output && pipe(pipeFds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output) {
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
  }
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (output) {
    close(pipeFds[1]);
    if (rc == 0) {
      char buf[4096];
      ssize_t n;
      while ((n = read(pipeFds[0], buf, sizeof buf)) > 0)
        output->append(buf, static_cast<size_t>(n));
    }
    close(pipeFds[0]);
  }
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool haveAudioServerControl() { return std::getenv("EARMARK_AUDIO_SERVER") != nullptr; }

namespace {
// What this process did to the server: a test that killed it and ended before
// starting it again gets it started; a binary that restarted it checks at its
// end that the restarted server still runs.
bool g_killedInThisCase = false;
bool g_restartedHere = false;
}  // namespace

bool audioServer(const char* action) {
  const char* control = std::getenv("EARMARK_AUDIO_SERVER");
  if (!control) return false;
  const char* argv[] = {control, action, nullptr};
  const bool done = runCommand(argv) == 0;
  const std::string a = action;
  if (a == "kill" || a == "stop") g_killedInThisCase = true;
  if (a == "start" && done) g_killedInThisCase = false, g_restartedHere = true;
  return done;
}

bool haveProgram(const char* name) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string p = path;
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    fs::path candidate = fs::path(p.substr(start, end - start)) / name;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

namespace {

class PrivateHome : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    char tmpl[] = "/tmp/earmark-case-XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (!dir) return;
    g_caseDir = dir;
    const fs::path root(dir);
    const struct {
      const char* var;
      const char* sub;
    } folders[] = {
        {"HOME", "home"},
        {"XDG_CONFIG_HOME", "home/.config"},
        {"XDG_DATA_HOME", "home/.local/share"},
        {"XDG_CACHE_HOME", "home/.cache"},
        {"XDG_STATE_HOME", "home/.local/state"},
    };
    for (const auto& f : folders) {
      fs::create_directories(root / f.sub);
      setenv(f.var, (root / f.sub).c_str(), 1);
    }
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    if (g_killedInThisCase) audioServer("start");  // the next test needs it
    if (g_caseDir.empty()) return;
    std::error_code ec;
    fs::remove_all(g_caseDir, ec);
    g_caseDir.clear();
  }
};

// A server the tests restarted must still run when they are done: one that
// ended meanwhile would fail the tests after this binary with nothing to say
// why. The check names what ended and prints the ends of the server's logs.
class RestartedServerRuns : public ::testing::Environment {
  void TearDown() override {
    if (!g_restartedHere) return;
    // A server that goes as the tests' connections close has gone by then.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (audioServer("check")) return;
    ADD_FAILURE() << "the audio server these tests restarted has ended (see above); started again";
    audioServer("start");
  }
};

}  // namespace
long threadSwitches(const std::string& name) {
  long total = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string threadName;
    std::getline(comm, threadName);
    if (threadName != name) continue;
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("voluntary_ctxt_switches", 0) == 0 ||
          line.rfind("nonvoluntary_ctxt_switches", 0) == 0)
        total += std::stol(line.substr(line.find(':') + 1));
  }
  return total;
}

}  // namespace earmark::test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new earmark::test::PrivateHome);
  ::testing::AddGlobalTestEnvironment(new earmark::test::RestartedServerRuns);
  return RUN_ALL_TESTS();
}
