// The containers the editor accepts, and the output format name and file
// extension that belong to each.
#pragma once

#include <string>
#include <vector>

class MyAudioType {
 public:
  MyAudioType();

  int count() const { return static_cast<int>(m_vecFormat.size()); }
  static std::string toLower(std::string text);
  // The output format for a probed format name and the input's extension;
  // "" when the editor does not take that format.
  std::string format(const char* formatName, const char* extension) const;
  // The output file extension for the same; "" when not taken.
  std::string extName(const char* formatName, const char* extension) const;

  std::vector<std::string> m_vecFormat;

 private:
  // The table entry for a format name, or null.
  const std::string* find(const char* formatName) const;
};
