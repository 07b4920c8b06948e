// Localisation tables: strings/<table>.strings in the app folder, each entry
//   "key" = "value";
// with C escapes (\" \\ \n \t \r \uXXXX) inside the quotes and /* */ or //
// comments between entries. Files are UTF-8.
#pragma once
#include <map>
#include <string>

namespace platform {

class StringTable {
 public:
  // Parses a table's text. On a syntax error the entries before it are kept,
  // false is returned and *error (when given) names the line.
  static bool parse(const std::string& text, std::map<std::string, std::string>& entries,
                    std::string* error = nullptr);
};

// The text of `key` in `table`; when the table or the key is missing, `fallback`,
// or `key` itself when `fallback` is empty. Tables are read once and kept;
// callable from any thread.
std::string localizedString(const std::string& key, const std::string& fallback,
                            const std::string& table);

// Forgets the tables read so far (after the app folder was replaced).
void resetLocalizedStrings();

}  // namespace platform
