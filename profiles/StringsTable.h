// A localisation table: a ".strings" file of lines  "key" = "value";
// with C-style escapes (\" \\ \n \t \r \UXXXX) and /* */ or // comments.
#pragma once

#include <map>
#include <string>

class StringsTable {
 public:
  // Parses the file; a missing or malformed file gives the entries read
  // before the fault (none for a missing file).
  static StringsTable load(const std::string& path);
  static StringsTable parse(const std::string& text);
  const std::string* find(const std::string& key) const;
  size_t size() const { return m_entries.size(); }
  const std::map<std::string, std::string>& entries() const { return m_entries; }

 private:
  std::map<std::string, std::string> m_entries;
};
