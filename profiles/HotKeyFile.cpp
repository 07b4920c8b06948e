/*
 * Keeps the stored hot keys as raw strings in m_dicFile and takes them apart anew at each query.
 * The constructors fill the map through readFile, addItem changes it in memory only, and nothing
 * reaches the disk until saveFile writes the whole map.
 */
#include "HotKeyFile.h"

#include "KeyCode.h"
#include "PropertyList.h"
#include "Tool.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <vector>

namespace {

// Empty fields are kept, so the count is one more than the number of separators: "1,,0,15" gives
// four fields and an empty text gives one.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    fields.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return fields;
    start = at + 1;
  }
}

// A field's integer reading: leading blanks, a sign and digits; 0 without digits.
long integerValue(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }

// A field's boolean reading: after blanks, a sign and leading zeros, true for
// "Y", "y", "T", "t" or a digit 1 to 9.
bool booleanValue(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  while (i < text.size() && text[i] == '0') ++i;
  // Text such as "0" or "+00" ends here, while "010" stops at its 1 and reads as true.
  if (i >= text.size()) return false;
  const char c = text[i];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

}  // namespace

HotKeyFile::HotKeyFile() : HotKeyFile(Tool::appSupportPath() + "/hotkey.archive") {}

HotKeyFile::HotKeyFile(std::string path) : m_fileName(std::move(path)) { readFile(); }

bool HotKeyFile::readFile() {
  // Clearing first discards additions that were not saved, even when the read then fails.
  m_dicFile.clear();
  const std::optional<PlistValue> root = readPlistFile(m_fileName);
  if (!root || !root->isDict()) return false;
  // Values that are not strings are skipped, so the next saveFile drops them from the file.
  for (const auto& [key, value] : root->dict())
    if (value.isString()) m_dicFile[key] = value.toString();
  return true;
}

void HotKeyFile::saveFile() const {
  PlistValue::Dict dict;
  for (const auto& [key, value] : m_dicFile) dict[key] = PlistValue(value);
  writePlistFile(m_fileName, PlistValue(std::move(dict)));
}

void HotKeyFile::addItem(const std::string& name, bool cmd, bool option, bool shift, int code) {
  if (name.empty()) return;
  m_dicFile[name] = std::string(cmd ? "1" : "0") + "," + (option ? "1" : "0") + "," +
                    (shift ? "1" : "0") + "," + std::to_string(code);
}

// addItem matches keys exactly, so "HotKeyStop" and "hotkeystop" can both be present. The map's
// byte order then puts the capital first, and that one is returned.
std::optional<std::string> HotKeyFile::getHotKeyInfo(const std::string& name) const {
  for (const auto& [key, value] : m_dicFile)
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  return std::nullopt;
}

std::optional<long> HotKeyFile::parseValue(const std::string& name, int index) const {
  const std::optional<std::string> value = getHotKeyInfo(name);
  if (!value || index < 0 || index > 3) return std::nullopt;
  const std::vector<std::string> fields = split(*value, ',');
  if (fields.size() != 4) return std::nullopt;
  return integerValue(fields[static_cast<size_t>(index)]);
}

// The index is not checked here, so callers must pass 0 to 2, as the three flag readers do.
bool HotKeyFile::parseFlag(const std::string& name, int index) const {
  const std::optional<std::string> value = getHotKeyInfo(name);
  if (!value) return false;
  const std::vector<std::string> fields = split(*value, ',');
  if (fields.size() != 4) return false;
  const std::string& field = fields[static_cast<size_t>(index)];
  // The test for -1 is needed because booleanValue skips the sign and would read "-1" as true.
  // Other non-zero numbers, such as "2" or "-2", count as true.
  return integerValue(field) != -1 && booleanValue(field);
}

int HotKeyFile::parseCodeValue(const std::string& name) const {
  // A stored code of 0 looks the same as a missing value; parseValue tells them apart.
  return static_cast<int>(parseValue(name, 3).value_or(0));
}

// For "1,1,0,15" this gives kCmdKey | kOptionKey; a missing or malformed value gives 0.
uint32_t HotKeyFile::modifier(const std::string& name) const {
  uint32_t bits = 0;
  if (parseCmdValue(name)) bits |= hotkey::kCmdKey;
  if (parseOptionValue(name)) bits |= hotkey::kOptionKey;
  if (parseShiftValue(name)) bits |= hotkey::kShiftKey;
  return bits;
}
