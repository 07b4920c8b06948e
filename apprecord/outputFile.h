// The output file of a recording that starts, made before its encoder runs.
#pragma once

#include <string>

class appItem;
class fileItem;

// Creates the entry's file exclusively, so no recording overwrites another:
// a name that is taken (two recordings of one name in the same second, or a
// file already there) gets "-2", "-3", ... before the extension. The entry and
// the item's m_outFile take the name made; empty when none could be.
std::string reserveOutputFile(appItem& item, fileItem& entry);
