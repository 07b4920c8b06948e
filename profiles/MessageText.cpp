/*
 * Fills a message's placeholder in one left-to-right pass that never rescans the inserted text,
 * and looks up alert button titles in the order of their keys.
 */
#include "MessageText.h"

#include "Tool.h"

std::string formatWithText(const std::string& format, const std::string& text) {
  std::string out;
  out.reserve(format.size() + text.size());
  bool filled = false;
  for (size_t i = 0; i < format.size(); ++i) {
    // A "%" at the very end is copied, keeping the read of the next character in range.
    if (format[i] != '%' || i + 1 >= format.size()) {
      out += format[i];
      continue;
    }
    const char next = format[i + 1];
    if (next == '%') {
      out += '%';
      ++i;
    } else if ((next == '@' || next == 's') && !filled) {
      out += text;
      filled = true;
      ++i;
    } else {
      out += '%';
    }
  }
  return out;
}

std::vector<std::string> buttonTitles(std::initializer_list<const char*> keys) {
  std::vector<std::string> titles;
  for (const char* key : keys) titles.push_back(Tool::getMessage(key));
  return titles;
}
