// The single-instance check and the clearing of leftover encoders, over a
// replaced process list (this binary runs several times at once under ctest).
#include "app_fixture.h"

#include "ApplicationsController.h"
#include "Tool.h"
#include "encoderProcesses.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace shelltest {
namespace {

earmark::ProcessInfo process(pid_t pid, uid_t uid, const std::string& exe,
                             const std::string& argv0) {
  earmark::ProcessInfo p;
  p.pid = pid;
  p.uid = uid;
  p.executable = exe;
  p.argv0 = argv0;
  p.name = argv0.substr(argv0.rfind('/') + 1);
  return p;
}

class SingleInstance : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    self = earmark::currentProcess();
    processes->processes = {
        self,
        process(90001, self.uid, self.executable, self.argv0),  // same program
        process(90002, self.uid, "/elsewhere/bin",
                "/x/" + upper(self.name)),                          // same name, any case
        process(90003, self.uid + 1, self.executable, self.argv0),  // another user's
        process(90004, self.uid, "/usr/bin/other", "other"),
    };
  }
  static std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
  }
  earmark::ProcessInfo self;
};

TEST_F(SingleInstance, RelaunchAsksOnceAndAsksEveryOtherInstanceToQuit) {
  alerts->addAnswer(0);  // "Quit and Relaunch"
  processes->endOnTerm = true;
  MainControl control(&delegate);
  EXPECT_TRUE(control.applications().requestProcessInfo());
  ASSERT_EQ(alerts->shown().size(), 1u);
  EXPECT_EQ(alerts->shown()[0].title, self.name + " is already running");
  EXPECT_EQ(alerts->shown()[0].text, "The recorder is already running. Quit it and relaunch?");
  EXPECT_EQ(alerts->shown()[0].buttons, (std::vector<std::string>{"Quit and Relaunch", "Cancel"}));
  // Asked to quit as Quit does; both quit, so nothing is killed.
  const std::vector<std::pair<pid_t, int>> signalled = {{90001, SIGTERM}, {90002, SIGTERM}};
  EXPECT_EQ(processes->signalled, signalled);
  EXPECT_FALSE(delegate.terminated());
}

TEST_F(ShellTest, ProcessesThatDoNotQuitAreKilledAndReusedPidsAreLeftAlone) {
  earmark::ProcessInfo stays;
  stays.pid = 92001;
  stays.startTime = 500;
  earmark::ProcessInfo reused = stays;
  reused.pid = 92002;
  reused.startTime = 600;
  earmark::ProcessInfo now = reused;
  now.startTime = 601;  // another process got the pid after the identity was taken
  processes->processes = {stays, now};
  endProcesses({stays, reused}, 200);
  const std::vector<std::pair<pid_t, int>> signalled = {{92001, SIGTERM}, {92001, SIGKILL}};
  EXPECT_EQ(processes->signalled, signalled);
}

TEST_F(SingleInstance, CancelEndsThisProcessWithStatus3AndKillsNothing) {
  alerts->addAnswer(1);  // "Cancel"
  MainControl control(&delegate);
  EXPECT_FALSE(control.applications().requestProcessInfo());
  EXPECT_TRUE(processes->signalled.empty());
  EXPECT_TRUE(delegate.terminated());
  EXPECT_EQ(delegate.exitCode(), 3);
}

TEST_F(SingleInstance, AloneAsksNothing) {
  processes->processes = {self};
  MainControl control(&delegate);
  EXPECT_TRUE(control.applications().requestProcessInfo());
  EXPECT_TRUE(alerts->shown().empty());
}

TEST_F(ShellTest, LeftoverEncodersOfThisAppFolderAndUserAreStopped) {
  const std::string encoder = Tool::exePath() + "/DuVovavAdiriziDaravu";
  const uid_t me = getuid();
  earmark::ProcessInfo live = process(91006, me, encoder, encoder);
  live.arguments = {"--region", "/earmark-test-live-region", "--path-id", "1"};
  processes->processes = {
      process(91001, me, encoder, encoder),
      process(91002, me, "", encoder),                // exe not readable: not known to be ours
      process(91007, me, "/usr/bin/sleep", encoder),  // another program calling itself so
      process(91008, me, "/usr/bin/sleep", "DuVovavAdiriziDaravu"),
      process(91003, me + 1, encoder, encoder),                                   // another user's
      process(91004, me, "/other/DuVovavAdiriziDaravu", "DuVovavAdiriziDaravu"),  // another install
      process(91005, me, "/usr/bin/sleep", "sleep"),
      live,  // its run's region exists: a running copy's
  };
  const std::string region = "/dev/shm/earmark-test-live-region";
  { std::ofstream(region.c_str()) << "region"; }
  processes->endOnTerm = true;
  clearEncodeProcess();
  std::remove(region.c_str());
  // SIGTERM is the encoder's stop: it finishes its file and ends.
  const std::vector<std::pair<pid_t, int>> signalled = {{91001, SIGTERM}};
  EXPECT_EQ(processes->signalled, signalled);
}

}  // namespace
}  // namespace shelltest
