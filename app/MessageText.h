// Filling the one placeholder of a localised message. The tables are data
// beside the program, so their texts never reach printf: only the first "%@"
// or "%s" is replaced, "%%" becomes "%", and everything else stays as written.
#pragma once
#include <string>

std::string formatWithText(const std::string& format, const std::string& text);
