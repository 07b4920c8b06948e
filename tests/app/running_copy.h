// Running copies of Earmark for the desktop tests: the built program started
// under a name of its own, and this test's controller answering on the session
// bus as a running copy does.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class MainControl;

namespace shelltest {

// The app under its own name: a copy of the executable beside links to the
// rest of the app folder, so that the single-instance check of this copy and
// of other Earmark processes on the machine (another build's tests) never
// meet. The commands talk to it over the bus whatever its name. Started with
// `arguments` in `folder` (this process's when empty); ended by SIGTERM.
class RunningEarmark {
 public:
  explicit RunningEarmark(const std::vector<std::string>& arguments = {},
                          const std::string& folder = "");
  ~RunningEarmark();
  RunningEarmark(const RunningEarmark&) = delete;
  RunningEarmark& operator=(const RunningEarmark&) = delete;
  // What the copy wrote on its standard output and error.
  std::string log() const;
  bool alive() const;
  pid_t pid() const { return m_pid; }
  // True once the copy has ended (it is reaped then).
  bool ended();

 private:
  pid_t m_pid = -1;
  std::string m_log;
};

// The controller of this test process answering on the bus as a running copy
// does (files handed to it open in its Editor tab, its hidden window is
// shown); the name and the object go with it.
class ControllerOnTheBus {
 public:
  explicit ControllerOnTheBus(MainControl& control);
  ~ControllerOnTheBus();
  bool registered() const { return m_registered; }

 private:
  bool m_registered = false;
};

}  // namespace shelltest
