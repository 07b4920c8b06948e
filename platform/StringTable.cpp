/*
 * Serves display texts from tables that are parsed on first use and then kept in one process-wide
 * cache. localizedString holds the cache's mutex, has loadTable read the file the first time a
 * table name is asked for, and falls back when the key is absent. Parsing goes through Scanner, a
 * cursor over the text whose first error sticks and ends the parse. A table that cannot be read is
 * cached as an empty one, so the disk is not tried again until resetLocalizedStrings clears the
 * cache.
 */
#include "StringTable.h"

#include "Bundle.h"

#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

namespace platform {
namespace {

class Scanner {
 public:
  explicit Scanner(const std::string& text) : m_text(text) {}

  bool atEnd() { skipBlanks(); return m_pos >= m_text.size(); }
  size_t line() const { return m_line; }
  bool failed() const { return !m_error.empty(); }
  const std::string& error() const { return m_error; }

  // Blanks and comments between tokens.
  void skipBlanks() {
    while (m_pos < m_text.size()) {
      char c = m_text[m_pos];
      if (c == '\n') { ++m_line; ++m_pos; continue; }
      if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') { ++m_pos; continue; }
      if (c == '/' && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == '/') {
        while (m_pos < m_text.size() && m_text[m_pos] != '\n') ++m_pos;
        continue;
      }
      if (c == '/' && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == '*') {
        size_t end = m_text.find("*/", m_pos + 2);
        // Moving to the end makes atEnd() true and so stops parse(), which then learns of the
        // error from failed().
        if (end == std::string::npos) { fail("unterminated comment"); m_pos = m_text.size(); return; }
        // Line breaks inside the comment count too, or later errors would name too low a line.
        for (size_t i = m_pos; i < end; ++i) if (m_text[i] == '\n') ++m_line;
        m_pos = end + 2;
        continue;
      }
      // UTF-8 byte-order mark at the start.
      if (m_pos == 0 && m_text.compare(0, 3, "\xEF\xBB\xBF") == 0) { m_pos = 3; continue; }
      return;
    }
  }

  bool expect(char c) {
    skipBlanks();
    if (m_pos < m_text.size() && m_text[m_pos] == c) { ++m_pos; return true; }
    fail(std::string("expected '") + c + "'");
    return false;
  }

  // On false, out may hold the part read so far; parse() drops it.
  bool quoted(std::string& out) {
    skipBlanks();
    if (m_pos >= m_text.size() || m_text[m_pos] != '"') { fail("expected a quoted string"); return false; }
    ++m_pos;
    out.clear();
    while (m_pos < m_text.size()) {
      char c = m_text[m_pos++];
      if (c == '"') return true;
      // A raw line break is accepted as part of the string.
      if (c == '\n') ++m_line;
      if (c != '\\') { out += c; continue; }
      if (m_pos >= m_text.size()) break;
      char e = m_text[m_pos++];
      switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '\'': out += '\''; break;
        case 'u': case 'U': {
          if (!unicodeEscape(out)) return false;
          break;
        }
        default: fail(std::string("unknown escape \\") + e); return false;
      }
    }
    fail("unterminated string");
    return false;
  }

 private:
  bool unicodeEscape(std::string& out) {
    if (m_pos + 4 > m_text.size()) { fail("short \\u escape"); return false; }
    unsigned code = 0;
    for (int i = 0; i < 4; ++i) {
      char h = m_text[m_pos++];
      code <<= 4;
      if (h >= '0' && h <= '9') code |= static_cast<unsigned>(h - '0');
      else if (h >= 'a' && h <= 'f') code |= static_cast<unsigned>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F') code |= static_cast<unsigned>(h - 'A' + 10);
      else { fail("bad \\u escape"); return false; }
    }
    // Half of a surrogate pair has no UTF-8 form and pairs are not joined here, so characters
    // above U+FFFF must stand in the file as plain UTF-8.
    if (code >= 0xD800 && code <= 0xDFFF) { fail("surrogate in \\u escape"); return false; }
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
    return true;
  }

  void fail(const std::string& what) {
    // The first error wins, since later ones may only follow from it.
    if (m_error.empty()) m_error = "line " + std::to_string(m_line) + ": " + what;
  }

  // A reference, not a copy: the text must outlive the scanner.
  const std::string& m_text;
  size_t m_pos = 0;
  size_t m_line = 1;
  std::string m_error;
};

struct Tables {
  std::mutex lock;
  std::map<std::string, std::map<std::string, std::string>> byName;
};

Tables& tables() {
  static Tables t;
  return t;
}

std::map<std::string, std::string> loadTable(const std::string& table) {
  std::map<std::string, std::string> entries;
  // A table name is one path component.
  if (table.empty() || table.find('/') != std::string::npos || table == "." || table == "..")
    return entries;
  const std::string path = bundleResource("strings/" + table + ".strings");
  std::ifstream in(path, std::ios::binary);
  if (!in) return entries;
  std::ostringstream text;
  text << in.rdbuf();
  std::string error;
  // After a syntax error the entries read before it are still returned and used; the message goes
  // to stderr.
  if (!StringTable::parse(text.str(), entries, &error))
    std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
  return entries;
}

}  // namespace

bool StringTable::parse(const std::string& text, std::map<std::string, std::string>& entries,
                        std::string* error) {
  Scanner scan(text);
  while (!scan.atEnd() && !scan.failed()) {
    std::string key, value;
    // An entry is stored only once its semicolon is read, so a broken one leaves nothing behind. A
    // repeated key takes the later value.
    if (!scan.quoted(key) || !scan.expect('=') || !scan.quoted(value) || !scan.expect(';')) break;
    entries[key] = value;
  }
  if (scan.failed() && error) *error = scan.error();
  return !scan.failed();
}

std::string localizedString(const std::string& key, const std::string& fallback,
                            const std::string& table) {
  Tables& t = tables();
  // Held during the file read as well: a second thread asking for the same table waits and finds
  // it cached.
  std::lock_guard<std::mutex> hold(t.lock);
  auto found = t.byName.find(table);
  if (found == t.byName.end()) found = t.byName.emplace(table, loadTable(table)).first;
  auto entry = found->second.find(key);
  // An entry whose value is empty is returned as it is; the fallback is for missing keys only.
  if (entry != found->second.end()) return entry->second;
  return fallback.empty() ? key : fallback;
}

void resetLocalizedStrings() {
  Tables& t = tables();
  std::lock_guard<std::mutex> hold(t.lock);
  t.byName.clear();
}

}  // namespace platform
