// What to run for an application: a desktop entry's Exec line or an executable.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace earmark::engine {

struct AppProgram {
  std::string executable;         // resolved path of the program
  std::string programName;        // its base name, used to match processes
  std::vector<std::string> argv;  // argv[0] is the Exec line's first word
};

// Splits an Exec value into words following the desktop entry quoting rules
// and drops the field codes (%f, %U, %i, ...); "%%" becomes "%". Returns
// nothing for an unterminated quote or an empty line.
std::optional<std::vector<std::string>> splitExecLine(const std::string& exec);

// The Exec value of the "[Desktop Entry]" group of a desktop entry's text,
// with the string escapes (\s \n \t \r \\) resolved.
std::optional<std::string> desktopEntryExec(const std::string& entryText);

// Finds a program: a name with a slash is taken as a path, otherwise searched
// in PATH. Returns the path of an executable regular file.
std::optional<std::string> findExecutable(const std::string& program);

// An application path: a desktop entry (*.desktop) or an executable file.
// Nothing when the path does not exist or names no program that can run.
std::optional<AppProgram> resolveAppProgram(const std::string& appPath);

}  // namespace earmark::engine
