/*
 * Checks the .strings parser on small texts, then the lookup built on it, then the tables that
 * ship with the program. The lookup tests write a table into a bundle folder of their own and
 * point the process-wide bundle setting at it, so setting up and tearing down both reset the
 * loaded strings.
 */
#include "Bundle.h"
#include "StringTable.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using platform::StringTable;

namespace {

// The entries are the expected map even when ok is false, because what was parsed before the error
// is kept.
struct ParseCase {
  const char* name;
  const char* text;
  bool ok;
  std::map<std::string, std::string> entries;
};

class StringTableParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(StringTableParse, Entries) {
  const ParseCase& c = GetParam();
  std::map<std::string, std::string> entries;
  std::string error;
  EXPECT_EQ(StringTable::parse(c.text, entries, &error), c.ok) << error;
  EXPECT_EQ(entries, c.entries);
  // A failed parse must also say where it stopped, so the message has to mention a line.
  if (!c.ok) {
    EXPECT_NE(error.find("line"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StringTableParse,
    ::testing::Values(
        ParseCase{"plain", "\"Ready\" = \"Ready\";\n\"Pause\"=\"Paused\";", true,
                  {{"Ready", "Ready"}, {"Pause", "Paused"}}},
        ParseCase{"comments_and_bom",
                  "\xEF\xBB\xBF/* header\n spanning */\n// line\n\"a\" = \"b\"; // tail\n", true,
                  {{"a", "b"}}},
        ParseCase{"escapes", R"("k" = "say \"hi\"\n\ttab \\ \u00e9 \u2318";)", true,
                  {{"k", "say \"hi\"\n\ttab \\ \xC3\xA9 \xE2\x8C\x98"}}},
        ParseCase{"format_specifiers_kept", "\"NoFileErr\" = \"The file [%@] is gone %d.\";", true,
                  {{"NoFileErr", "The file [%@] is gone %d."}}},
        ParseCase{"later_duplicate_wins", "\"a\" = \"1\";\n\"a\" = \"2\";", true, {{"a", "2"}}},
        ParseCase{"missing_semicolon_keeps_earlier", "\"a\" = \"1\";\n\"b\" = \"2\"\n\"c\" = \"3\";",
                  false, {{"a", "1"}}},
        ParseCase{"unterminated_string", "\"a\" = \"1", false, {}},
        ParseCase{"unterminated_comment", "\"a\" = \"1\"; /* open", false, {{"a", "1"}}},
        ParseCase{"bare_word", "a = \"1\";", false, {}},
        ParseCase{"bad_escape", "\"a\" = \"\\q\";", false, {}},
        ParseCase{"surrogate_escape", "\"a\" = \"\\ud800\";", false, {}},
        ParseCase{"empty", "", true, {}}),
    [](const ::testing::TestParamInfo<ParseCase>& p) { return std::string(p.param.name); });

class LocalizedString : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    bundle = fs::path(earmark::test::caseDir()) / "bundle";
    fs::create_directories(bundle / "strings");
    // The temporary stream closes at the end of this statement, so the table is fully on disk
    // before any lookup.
    std::ofstream(bundle / "strings" / "status.strings") << "\"Ready\" = \"Bereit\";\n";
    platform::setBundleDir(bundle.string());
    platform::resetLocalizedStrings();
  }
  void TearDown() override {
    // The bundle folder is global, so it is cleared for the tests that follow in the same process.
    platform::setBundleDir("");
    platform::resetLocalizedStrings();
  }
  std::filesystem::path bundle;
};

TEST_F(LocalizedString, TableEntryThenFallbackThenKey) {
  EXPECT_EQ(platform::localizedString("Ready", "Ready", "status"), "Bereit");
  EXPECT_EQ(platform::localizedString("Pause", "Paused", "status"), "Paused");
  // An empty fallback counts as none, so the key itself comes back.
  EXPECT_EQ(platform::localizedString("recorderQuit", "", "Status"), "recorderQuit");
  EXPECT_EQ(platform::localizedString("Ready", "Ready", "missing"), "Ready");
}

TEST_F(LocalizedString, TableNameCannotLeaveTheStringsFolder) {
  // Placed exactly where ../evil would lead from the strings folder. If the name were followed,
  // the lookup would give "outside" instead of the fallback.
  std::ofstream(bundle / "evil.strings") << "\"Ready\" = \"outside\";\n";
  EXPECT_EQ(platform::localizedString("Ready", "Ready", "../evil"), "Ready");
}

TEST(ShippedStrings, EveryTableParses) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(earmark::test::sourceDir()) / "resources" / "strings";
  if (!fs::exists(dir)) GTEST_SKIP() << "no shipped tables";
  int tables = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".strings") continue;
    // Binary mode hands the parser the file's bytes unchanged.
    std::ifstream in(entry.path(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::map<std::string, std::string> entries;
    std::string error;
    EXPECT_TRUE(StringTable::parse(text, entries, &error)) << entry.path() << ": " << error;
    EXPECT_FALSE(entries.empty()) << entry.path();
    ++tables;
  }
  // Without a minimum, a folder with no matching files would pass without a single parse.
  EXPECT_GE(tables, 4);
}

}  // namespace
