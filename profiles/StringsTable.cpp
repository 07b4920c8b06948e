#include "StringsTable.h"

#include "PropertyList.h"
#include "TextEncoding.h"

#include <cstdlib>

namespace {

constexpr size_t kMaxTableSize = 4 << 20;

class Parser {
 public:
  // A leading UTF-8 mark is stepped over, since it is not a blank and would make the first entry
  // fail. The text is held by reference and must outlive the parser.
  explicit Parser(const std::string& text) : m_text(text) {
    if (m_text.compare(0, 3, "\xEF\xBB\xBF") == 0) m_at = 3;
  }

  // Skips blanks and comments; false at the end of the text.
  bool skipSpace() {
    while (m_at < m_text.size()) {
      char c = m_text[m_at];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++m_at;
      } else if (m_text.compare(m_at, 2, "/*") == 0) {
        size_t end = m_text.find("*/", m_at + 2);
        m_at = end == std::string::npos ? m_text.size() : end + 2;
      } else if (m_text.compare(m_at, 2, "//") == 0) {
        size_t end = m_text.find('\n', m_at);
        m_at = end == std::string::npos ? m_text.size() : end + 1;
      } else {
        return true;
      }
    }
    return false;
  }

  // On a mismatch the cursor stays in front of the unexpected character.
  bool expect(char c) {
    if (!skipSpace() || m_text[m_at] != c) return false;
    ++m_at;
    return true;
  }

  bool quoted(std::string& out) {
    if (!expect('"')) return false;
    out.clear();
    while (m_at < m_text.size()) {
      char c = m_text[m_at++];
      if (c == '"') return true;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (m_at >= m_text.size()) return false;
      char e = m_text[m_at++];
      switch (e) {
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case 'U':
        case 'u': {
          std::string hex = m_text.substr(m_at, 4);
          if (hex.size() != 4 ||
              hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return false;
          m_at += 4;
          appendUtf8(out, static_cast<char32_t>(std::strtoul(hex.c_str(), nullptr, 16)));
          break;
        }
        default:
          out += e;
          break;
      }
    }
    return false;
  }

 private:
  const std::string& m_text;
  size_t m_at = 0;
};

}  // namespace

StringsTable StringsTable::parse(const std::string& text) {
  StringsTable table;
  Parser parser(text);
  std::string key, value;
  while (parser.skipSpace()) {
    if (!parser.quoted(key) || !parser.expect('=') || !parser.quoted(value) || !parser.expect(';'))
      break;
    // Reached only after the semicolon, so an unfinished entry is not stored. A repeated key keeps
    // its last value.
    table.m_entries[key] = value;
  }
  return table;
}

StringsTable StringsTable::load(const std::string& path) {
  auto text = readWholeFile(path, kMaxTableSize);
  return text ? parse(*text) : StringsTable();
}

// The pointer refers into the table and must not be used after the table is gone.
const std::string* StringsTable::find(const std::string& key) const {
  auto it = m_entries.find(key);
  return it == m_entries.end() ? nullptr : &it->second;
}
