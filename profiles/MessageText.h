// Filling the one placeholder of a localised message. The tables are data
// beside the program, so their texts never reach printf: only the first "%@"
// or "%s" is replaced, "%%" becomes "%", and everything else stays as written.
#pragma once
#include <initializer_list>
#include <string>
#include <vector>

std::string formatWithText(const std::string& format, const std::string& text);

// The titles shown on alert buttons: Tool::getMessage of each key.
std::vector<std::string> buttonTitles(std::initializer_list<const char*> keys);
