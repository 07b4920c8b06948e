// The parts of an output path as the device tab shows it ("folder/name.ext").
#pragma once

#include <ctime>
#include <string>

namespace outputpath {

// The folder part: "" without a slash, "/" for a file at the root.
inline std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The last component.
inline std::string nameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

inline std::string joined(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Whether something is at the path; a dangling link counts: writing there would follow it.
bool taken(const std::string& path);

// The path itself when it is free, else "name(n).ext" for the first n from 1
// that is free: how a recording that nobody is asked about is named.
std::string freeName(const std::string& path);

// A name without its extension (after the last ".", a leading dot aside).
std::string stemOf(const std::string& name);

// "base YYYY-MM-DD HH-MM-SS" in local time: the name of a take started with
// the tab's default name, so takes in a row do not meet the name-taken question.
std::string datedTakeName(const std::string& base, std::time_t when);

}  // namespace outputpath
