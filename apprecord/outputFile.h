// The output file of a recording that starts, made before its encoder runs.
#pragma once

#include <string>

class appItem;
class fileItem;

// The name a recording's file gets: "NAME YYYY-MM-DD HH-MM-SS.ext", from the
// last path component of the application name and a date in fileItem's
// "%Y-%m-%d %H:%M:%S" form. The time's colons become dashes: other systems
// (and their file shares) refuse ':' in names.
std::string recordingFileName(const std::string& appName, const std::string& date,
                              const std::string& ext);

// Creates the entry's file exclusively, so no recording overwrites another:
// a name that is taken (two recordings of one name in the same second, or a
// file already there) gets "-2", "-3", ... before the extension. The entry and
// the item's m_outFile take the name made; empty when none could be.
std::string reserveOutputFile(appItem& item, fileItem& entry);
