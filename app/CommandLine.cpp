/*
 * Turns the argument list into a single Parsed value and builds the help text. parse sorts each
 * argument into a file, an option of the program or an option of Qt, and decides on the action
 * only after the whole line has been read. It starts nothing itself, so the caller acts on the
 * result.
 */
#include "CommandLine.h"

#include "DesktopControl.h"

#include <cstring>

namespace commandline {

namespace {

// usage() prints this table, but parse() does not read it: a new option has to be added in both
// places.
struct Option {
  const char* name;
  const char* help;
};

// Earmark's own options, in the order --help lists them.
const Option kOptions[] = {
    {"--record", "start the device recording of the running Earmark, or resume it"},
    {"--pause", "pause the device recording of the running Earmark"},
    {"--stop", "stop the device recording of the running Earmark and complete its file"},
    {"--help", "show this help and exit"},
    {"--version", "show the name and version and exit"},
};

struct QtOption {
  const char* name;  // also taken with two dashes
  bool takesValue;
};

// The options QApplication reads itself.
const QtOption kQtOptions[] = {
    {"-platform", true},
    {"-platformpluginpath", true},
    {"-platformtheme", true},
    {"-plugin", true},
    {"-qwindowgeometry", true},
    {"-qwindowicon", true},
    {"-qwindowtitle", true},
    {"-display", true},
    {"-geometry", true},
    {"-style", true},
    {"-stylesheet", true},
    {"-session", true},
    {"-name", true},
    {"-title", true},
    {"-reverse", false},
    {"-widgetcount", false},
    {"-nograb", false},
    {"-dograb", false},
    {"-sync", false},
};

// Finds a Qt option in either spelling, with or without an attached value: "--platform=xcb" loses
// one dash and everything from the "=", and matches "-platform".
const QtOption* qtOption(const std::string& argument) {
  std::string name = argument;
  if (name.rfind("--", 0) == 0) name.erase(0, 1);
  const size_t equals = name.find('=');
  const std::string bare = equals == std::string::npos ? name : name.substr(0, equals);
  for (const QtOption& o : kQtOptions)
    if (bare == o.name) return &o;
  return nullptr;
}

Parsed wrong(const std::string& problem) {
  Parsed p;
  p.action = Action::Wrong;
  p.problem = problem;
  return p;
}

}  // namespace

Parsed parse(const std::vector<std::string>& arguments) {
  Parsed p;
  bool help = false, version = false, filesOnly = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    // A lone "-" counts as a file, as does everything after "--", even when it begins with a dash.
    if (filesOnly || a.empty() || a[0] != '-' || a == "-") {
      p.files.push_back(a);
    } else if (a == "--") {
      filesOnly = true;
    } else if (a == "--help" || a == "-h") {
      help = true;
    } else if (a == "--version") {
      version = true;
    } else if (desktopcontrol::isControlOption(a)) {
      // When several control options are given, the first one wins.
      if (p.control.empty()) p.control = a;
    } else if (const QtOption* q = qtOption(a)) {
      // In "-style fusion a.wav" the word fusion is skipped and only a.wav is a file.
      // "-style=fusion" carries its value along, so nothing is skipped.
      if (q->takesValue && a.find('=') == std::string::npos) ++i;  // its value
    } else {
      // An unknown option ends the parse at once, even when --help was also given.
      return wrong("unknown option '" + a + "'");
    }
  }
  // Help goes before version, and version before a control option.
  if (help) {
    p.action = Action::Help;
  } else if (version) {
    p.action = Action::Version;
  } else if (!p.control.empty()) {
    if (!p.files.empty()) return wrong(p.control + " takes no file");
    p.action = Action::Control;
  }
  return p;
}

std::string usage() {
  std::string text =
      "Usage: earmark [FILE]\n"
      "       earmark --record | --pause | --stop\n"
      "       earmark --help | --version\n"
      "\n"
      "Records the sound of applications and audio inputs, and cuts recordings.\n"
      "With FILE, an audio file, the Editor tab opens it: in the running Earmark,\n"
      "or in a new one when none runs.\n"
      "\n";
  for (const Option& o : kOptions) {
    std::string name = "  ";
    name += o.name;
    // Pads the name to 14 characters so that the help texts line up; a longer name would be cut.
    name.resize(14, ' ');
    text += name + o.help + "\n";
  }
  text +=
      "\n"
      "Exit status: 0 done; 1 Earmark is not running (--record, --pause, --stop);\n"
      "2 refused, a file that cannot be opened, or a wrong command line.\n";
  return text;
}

}  // namespace commandline
