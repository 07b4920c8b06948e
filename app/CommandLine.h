// Earmark's command line, read before anything else starts: the window (with
// files to open in the Editor tab), the commands that talk to the running copy
// (--record, --pause, --stop), --help and --version, and a wrong line. Qt's own
// options (-platform, -session from the session manager, ...) pass through to
// the window.
#pragma once

#include <string>
#include <vector>

namespace commandline {

enum class Action { Window, Control, Help, Version, Wrong };

struct Parsed {
  Action action = Action::Window;
  std::string control;             // "--record", "--pause" or "--stop"
  std::vector<std::string> files;  // as given, in order
  std::string problem;             // with Wrong: what is wrong
};

Parsed parse(const std::vector<std::string>& arguments);

// The usage text (ends with a line end).
std::string usage();

}  // namespace commandline
