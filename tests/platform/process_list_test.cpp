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
  platform::ProcProcessList list;
  auto all = list.running();
  auto self = std::find_if(all.begin(), all.end(), [](const auto& p) { return p.pid == getpid(); });
  ASSERT_NE(self, all.end());
  EXPECT_EQ(self->uid, getuid());
  EXPECT_EQ(self->name, "platform_api_tests");
  EXPECT_NE(self->executable.find("/platform_api_tests"), std::string::npos) << self->executable;
  EXPECT_EQ(platform::currentProcess().executable, self->executable);
}

TEST(ProcProcessList, ChildIsListedByArgv0AndCanBeKilled) {
  // A name longer than the kernel's 15-character comm: the list must use argv[0].
  const char* argv[] = {"earmark-long-process-name", "30", nullptr};
  pid_t child = -1;
  ASSERT_EQ(posix_spawn(&child, "/bin/sleep", nullptr, nullptr, const_cast<char* const*>(argv), environ), 0);
  platform::ProcProcessList list;
  bool found = false;
  for (int tries = 0; tries < 200 && !found; ++tries) {
    for (const auto& p : list.running())
      if (p.pid == child && p.name == "earmark-long-process-name") found = true;
    if (!found) usleep(5000);
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(list.sendSignal(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(list.sendSignal(child, 0), ESRCH);
  EXPECT_EQ(list.sendSignal(0, SIGKILL), EINVAL) << "never signals a process group";
  EXPECT_EQ(list.sendSignal(-1, SIGKILL), EINVAL);
}

TEST(ProcessList, ReplacementIsUsedAndRestored) {
  struct Fixed : platform::ProcessList {
    std::vector<platform::ProcessInfo> running() const override {
      platform::ProcessInfo p;
      p.pid = 4242;
      p.name = "fixed";
      return {p};
    }
    int sendSignal(pid_t, int) const override { return 0; }
  };
  platform::setProcessList(std::make_unique<Fixed>());
  ASSERT_EQ(platform::processList().running().size(), 1u);
  EXPECT_EQ(platform::processList().running()[0].name, "fixed");
  platform::setProcessList(nullptr);
  EXPECT_GT(platform::processList().running().size(), 1u);
}

TEST(ProcessList, DeletedMarkIsRemoved) {
  EXPECT_EQ(platform::liveExecutablePath("/a/b (deleted)"), "/a/b");
  EXPECT_EQ(platform::liveExecutablePath("/a/b"), "/a/b");
}

}  // namespace
