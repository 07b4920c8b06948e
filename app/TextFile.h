// Small UTF-8 text files of the application-support folder.
#pragma once
#include <optional>
#include <string>

// The whole file, or nothing when it cannot be read.
std::optional<std::string> readTextFile(const std::string& path);
// Writes through a temporary file in the same folder and a rename, so a
// crash leaves the old or the new content. False on failure.
bool writeTextFileAtomically(const std::string& path, const std::string& text);
