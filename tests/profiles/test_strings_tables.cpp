// The English strings tables against the code: every key the code looks up
// with a literal key has an entry in its table, and no entry's text holds one
// of the spelling slips of the system texts (the keys keep them, so stored
// files and translations keep their keys).
#include "StringsTable.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The text of a C++ string literal's body.
std::string unescape(const std::string& literal) {
  std::string out;
  for (size_t i = 0; i < literal.size(); ++i) {
    if (literal[i] != '\\' || i + 1 == literal.size()) {
      out += literal[i];
      continue;
    }
    const char c = literal[++i];
    out += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
  }
  return out;
}

using Lookups = std::set<std::pair<std::string, std::string>>;  // (table, key)

// Lookups of the code:
// - Tool::getString("key", fallback, "table");
// - Tool::getMessage("key") and buttonTitles({"key", ...}) (table "Messages");
// - rows {..., "key", "fallback"} of arrays of a struct with the fields
//   `const char* key; const char* fallback;`, looked up as
//   getString(row.key, row.fallback, "table");
// - a helper f(const char* key[, const char* fallback]) that passes its key to
//   getString(key, key or fallback, "table" or kTable with kTable[] = "table"),
//   called as f("key"...).
Lookups codeLookups() {
  // A C++ string literal; group 1 is its body.
  static const std::string literal = R"re("((?:[^"\\]|\\.)*)")re";
  static const std::string literals = R"re((?:"(?:[^"\\]|\\.)*"\s*)+)re";
  static const std::regex direct(R"re(getString\(\s*)re" + literal +
                                 R"re(\s*,\s*(?:"(?:[^"\\]|\\.)*"|[^,()]*)\s*,\s*"(\w+)"\s*\))re");
  static const std::regex message(R"re(getMessage\(\s*)re" + literal + R"re(\s*\))re");
  static const std::regex buttons(R"re(buttonTitles\(\{([^}]*)\}\))re");
  static const std::regex anyLiteral(literal);
  static const std::regex throughRows(
      R"re(getString\(\s*\w+\.key\s*,\s*\w+\.fallback\s*,\s*"(\w+)"\s*\))re");
  static const std::regex row(R"re(,\s*)re" + literal + R"re(\s*,\s*)re" + literals + R"re(\})re");
  static const std::regex rowType(
      R"re(struct (\w+) \{[^}]*const char\* key;[^}]*const char\* fallback;)re");
  static const std::regex helper(
      R"re((\w+)\(const char\* key(?:, const char\* fallback)?\)\s*\{[^}]*getString\(key, (?:key|fallback), (\w+|"\w+")\))re");
  Lookups found;
  const fs::path top = earmark::test::sourceDir();
  for (const char* folder :
       {"app", "apprecord", "capture", "editor", "engine", "platform", "profiles", "transcoder"}) {
    if (!fs::is_directory(top / folder)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(top / folder)) {
      const std::string ext = entry.path().extension().string();
      if (ext != ".cpp" && ext != ".h") continue;
      const std::string code = readAll(entry.path());
      for (std::sregex_iterator m(code.begin(), code.end(), direct), end; m != end; ++m)
        found.emplace((*m)[2].str(), unescape((*m)[1].str()));
      for (std::sregex_iterator m(code.begin(), code.end(), message), end; m != end; ++m)
        found.emplace("Messages", unescape((*m)[1].str()));
      for (std::sregex_iterator m(code.begin(), code.end(), buttons), end; m != end; ++m) {
        const std::string list = (*m)[1].str();
        for (std::sregex_iterator b(list.begin(), list.end(), anyLiteral), bend; b != bend; ++b)
          found.emplace("Messages", unescape((*b)[1].str()));
      }
      std::smatch match;
      std::smatch type;
      if (std::regex_search(code, match, throughRows) && std::regex_search(code, type, rowType)) {
        const std::string table = match[1].str();
        const std::regex array("const " + type[1].str() + R"re( \w+\[\] = \{([\s\S]*?)\n\};)re");
        for (std::sregex_iterator a(code.begin(), code.end(), array), aend; a != aend; ++a) {
          const std::string rows = (*a)[1].str();
          for (std::sregex_iterator m(rows.begin(), rows.end(), row), end; m != end; ++m)
            found.emplace(table, unescape((*m)[1].str()));
        }
      }
      if (std::regex_search(code, match, helper)) {
        const std::string function = match[1].str();
        std::string table = match[2].str();
        if (table.front() == '"') {
          table = table.substr(1, table.size() - 2);
        } else {
          std::smatch named;
          const std::regex constant(table + R"re(\[\]\s*=\s*"(\w+)")re");
          if (!std::regex_search(code, named, constant)) continue;
          table = named[1].str();
        }
        // Calls of the helper, not its definition ("const char* key").
        const std::regex call(R"re(\b)re" + function + R"re(\(\s*)re" + literal);
        for (std::sregex_iterator m(code.begin(), code.end(), call), end; m != end; ++m)
          found.emplace(table, unescape((*m)[1].str()));
      }
    }
  }
  return found;
}

std::map<std::string, StringsTable> englishTables() {
  std::map<std::string, StringsTable> tables;
  const fs::path folder = fs::path(earmark::test::sourceDir()) / "resources" / "strings";
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().extension() == ".strings")
      tables.emplace(entry.path().stem().string(), StringsTable::load(entry.path().string()));
  return tables;
}

TEST(StringsTables, EveryKeyTheCodeLooksUpHasAnEntry) {
  const Lookups lookups = codeLookups();
  const auto tables = englishTables();
  // The scan finds the lookups it is meant to find.
  EXPECT_TRUE(lookups.count({"status", "Ready"}));
  EXPECT_TRUE(lookups.count({"ToolTips", "playback"}));
  EXPECT_TRUE(lookups.count({"Messages", "Service failed to create"}));
  EXPECT_TRUE(lookups.count({"Messages", "Ingore"}));
  EXPECT_TRUE(lookups.count({"status", "EndServerLost"})) << "rows of a code table";
  EXPECT_TRUE(lookups.count({"mediaInfo", "audio_profile"})) << "through a helper";
  EXPECT_TRUE(lookups.count({"status", "Invalid Audio File"})) << "through a key-only helper";
  for (const auto& [table, key] : lookups) {
    auto it = tables.find(table);
    ASSERT_NE(it, tables.end()) << "no table " << table << ".strings for \"" << key << "\"";
    EXPECT_NE(it->second.find(key), nullptr)
        << "table " << table << " has no entry \"" << key << "\"";
  }
}

TEST(StringsTables, EveryLineOfATableIsAnEntry) {
  const fs::path folder = fs::path(earmark::test::sourceDir()) / "resources" / "strings";
  for (const auto& [name, table] : englishTables()) {
    const std::string text = readAll(folder / (name + ".strings"));
    const std::regex entryLine(R"((^|\n)\s*")");
    const auto lines = std::distance(std::sregex_iterator(text.begin(), text.end(), entryLine), {});
    EXPECT_EQ(static_cast<size_t>(lines), table.size())
        << name << ".strings: an entry is malformed or repeated";
  }
}

TEST(StringsTables, NoTextHoldsASlip) {
  const std::regex slip(R"(Ingore|Runing|stoped|doesn't not|,[A-Za-z])");
  for (const auto& [name, table] : englishTables())
    for (const auto& [key, text] : table.entries())
      EXPECT_FALSE(std::regex_search(text, slip))
          << name << ".strings: \"" << key << "\" = \"" << text << "\"";
}

}  // namespace
