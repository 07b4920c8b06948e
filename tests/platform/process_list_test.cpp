/*
 * Reads the system's running processes and looks for the test itself and for a child it spawns,
 * then signals the child through the same list. The other tests swap the process-wide list for a
 * fixed one and back, and check how a deleted executable's path is tidied.
 */
#include "ProcessList.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

extern char** environ;

namespace {

TEST(ProcProcessList, FindsThisProcessWithExecutableAndUser) {
  earmark::ProcProcessList list;
  auto all = list.running();
  auto self = std::find_if(all.begin(), all.end(), [](const auto& p) { return p.pid == getpid(); });
  ASSERT_NE(self, all.end());
  EXPECT_EQ(self->uid, getuid());
  EXPECT_EQ(self->name, "platform_api_tests");
  EXPECT_NE(self->executable.find("/platform_api_tests"), std::string::npos) << self->executable;
  EXPECT_EQ(earmark::currentProcess().executable, self->executable);
}

TEST(ProcProcessList, ChildIsListedByArgv0AndCanBeKilled) {
  // A name longer than the kernel's 15-character comm: the list must use argv[0].
  const char* argv[] = {"earmark-long-process-name", "30", nullptr};
  pid_t child = -1;
  ASSERT_EQ(
      posix_spawn(&child, "/bin/sleep", nullptr, nullptr, const_cast<char* const*>(argv), environ),
      0);
  earmark::ProcProcessList list;
  bool found = false;
  // At most 200 looks with 5 ms between them, so about a second plus the time of listing.
  for (int tries = 0; tries < 200 && !found; ++tries) {
    for (const auto& p : list.running())
      if (p.pid == child && p.name == "earmark-long-process-name") found = true;
    if (!found) usleep(5000);
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(list.sendSignal(child, SIGKILL), 0);
  int status = 0;
  // The child must be reaped before the next probe. A killed but unreaped process still accepts
  // signals, so ESRCH would not come yet.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(list.sendSignal(child, 0), ESRCH);
  // To kill(2), 0 means the caller's own group and -1 everything it may signal; passed through,
  // either would take the test down too.
  EXPECT_EQ(list.sendSignal(0, SIGKILL), EINVAL) << "never signals a process group";
  EXPECT_EQ(list.sendSignal(-1, SIGKILL), EINVAL);
}

TEST(ProcessList, ReplacementIsUsedAndRestored) {
  struct Fixed : earmark::ProcessList {
    std::vector<earmark::ProcessInfo> running() const override {
      earmark::ProcessInfo p;
      p.pid = 4242;
      p.name = "fixed";
      return {p};
    }
    int sendSignal(pid_t, int) const override { return 0; }
  };
  earmark::setProcessList(std::make_unique<Fixed>());
  ASSERT_EQ(earmark::processList().running().size(), 1u);
  EXPECT_EQ(earmark::processList().running()[0].name, "fixed");
  // Null brings the real list back, which later tests in this process rely on.
  earmark::setProcessList(nullptr);
  EXPECT_GT(earmark::processList().running().size(), 1u);
}

TEST(ProcessList, DeletedMarkIsRemoved) {
  // Linux adds this mark to the /proc link of a running program whose file was removed or
  // replaced.
  EXPECT_EQ(earmark::liveExecutablePath("/a/b (deleted)"), "/a/b");
  EXPECT_EQ(earmark::liveExecutablePath("/a/b"), "/a/b");
}

}  // namespace
