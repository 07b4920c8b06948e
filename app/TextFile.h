// Small UTF-8 text files of the application-support folder.
#pragma once
#include <optional>
#include <string>

// The whole text, or nothing when the file is missing or unreadable. A file
// that is there but is not a regular file, exceeds 1 MiB or is not text
// (UTF-8 or marked UTF-16/32, no control characters but tabs and line ends)
// is moved aside to "<path>.unreadable" first, so defaults lose nothing.
std::optional<std::string> readTextFile(const std::string& path);
// Writes through a temporary file in the same folder and a rename, so a
// crash leaves the old or the new content. False on failure.
bool writeTextFileAtomically(const std::string& path, const std::string& text);
