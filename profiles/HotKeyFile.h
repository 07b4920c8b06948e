// "hotkey.archive" in the application-support folder: an XML property-list
// dictionary from slot name ("HotKeyRecord", "HotKeyPause", "HotKeyStop") to
// "cmd,option,shift,code", booleans written as "1" or "0" and the virtual key
// code in decimal (the default Record key is "1,1,0,15"). A value that does
// not split into exactly four fields counts as missing. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

class HotKeyFile {
 public:
  // The file in the application-support folder, read at once.
  HotKeyFile();
  // For tests: the file at `path`, read at once.
  explicit HotKeyFile(std::string path);

  // True when the file existed and held a dictionary; otherwise the content is empty.
  bool readFile();
  // Writes the content atomically; a failure is ignored.
  void saveFile() const;

  // Stores the value of a slot name (nothing for an empty name).
  void addItem(const std::string& name, bool cmd, bool option, bool shift, int code);
  // The string stored under the first key equal to `name` without regard to case.
  std::optional<std::string> getHotKeyInfo(const std::string& name) const;
  // Field i (0 Command, 1 Option, 2 Shift, 3 code) as an integer; nothing when
  // the value is missing or has not exactly four fields.
  std::optional<long> parseValue(const std::string& name, int index) const;
  bool parseCmdValue(const std::string& name) const { return parseFlag(name, 0); }
  bool parseOptionValue(const std::string& name) const { return parseFlag(name, 1); }
  bool parseShiftValue(const std::string& name) const { return parseFlag(name, 2); }
  // Field 3; 0 when the value is missing.
  int parseCodeValue(const std::string& name) const;
  // The modifier bits of the stored booleans.
  uint32_t modifier(const std::string& name) const;
  int countOfHotKeys() const { return static_cast<int>(m_dicFile.size()); }
  const std::map<std::string, std::string>& dic() const { return m_dicFile; }
  const std::string& fileName() const { return m_fileName; }

 private:
  bool parseFlag(const std::string& name, int index) const;

  std::string m_fileName;
  std::map<std::string, std::string> m_dicFile;
};
