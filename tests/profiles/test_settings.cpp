// Tool, MyProfile and SaveFolder against real files in the test's own HOME.
#include "Alert.h"
#include "ConstString.h"
#include "MyProfile.h"
#include "SaveFolder.h"
#include "TextEncoding.h"
#include "Tool.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using earmark::test::appDir;
using earmark::test::caseDir;

namespace {

// Reads the environment on each call, so a variable changed in mid-test is seen by the next
// comparison. The variable must be set, because a std::string cannot be built from a null pointer.
std::string home() { return std::getenv("HOME"); }
std::string dataHome() { return std::getenv("XDG_DATA_HOME"); }

// Binary mode keeps byte order marks and zero bytes as they are. A file that cannot be opened
// gives an empty string, so a comparison fails instead of throwing.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces existing content. The temporary stream is closed at the end of its statement, so the
// bytes are on file before the next line of a test reads them.
void writeFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The executable path is set through a static call and outlives a test, so TearDown empties it
// again for tests that do not use this fixture.
class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override { Tool::setExePath(appDir()); }
  void TearDown() override { Tool::setExePath(""); }
};

TEST_F(ToolTest, FoldersFollowXdgAndTheProductName) {
  EXPECT_EQ(Tool::getAppName(), "Earmark");
  EXPECT_EQ(Tool::appSupportPath(), dataHome() + "/Earmark");
  EXPECT_EQ(Tool::musicDefaultPath(), home() + "/Music/Earmark");
  EXPECT_EQ(Tool::GetProfileFileName(), dataHome() + "/Earmark/profile");
  EXPECT_TRUE(Tool::setMusicDefaultPath());
  EXPECT_TRUE(fs::is_directory(home() + "/Music/Earmark"));

  // The music folder was already asked for above, so this also shows that the answer is worked out
  // anew: $HOME is expanded and the product folder appended, giving HOME/Tunes/Earmark.
  writeFile(std::string(std::getenv("XDG_CONFIG_HOME")) + "/user-dirs.dirs",
            "# written by xdg-user-dirs-update\nXDG_MUSIC_DIR=\"$HOME/Tunes\"\n");
  EXPECT_EQ(Tool::musicDefaultPath(), home() + "/Tunes/Earmark");
  // An absolute entry is taken as it stands. Only path text is compared, so /srv/music need not
  // exist.
  writeFile(std::string(std::getenv("XDG_CONFIG_HOME")) + "/user-dirs.dirs",
            "XDG_MUSIC_DIR=\"/srv/music\"\n");
  EXPECT_EQ(Tool::musicDefaultPath(), "/srv/music/Earmark");

  setenv("XDG_DATA_HOME", "relative/ignored", 1);  // XDG says: not absolute, not used
  // The expected path is built from home(), since dataHome() would now return the relative text.
  EXPECT_EQ(Tool::appSupportPath(), home() + "/.local/share/Earmark");

  EXPECT_TRUE(Tool::setAppSuppportPath());
  EXPECT_TRUE(fs::is_directory(home() + "/.local/share/Earmark"));
}

TEST_F(ToolTest, WithoutAVerifiedProductNameTheStandardFoldersAreUsed) {
  // With an empty product name the last path component drops out altogether, leaving no trailing
  // slash.
  Tool::setExePath(caseDir());  // no product files here
  EXPECT_EQ(Tool::getAppName(), "");
  EXPECT_EQ(Tool::appSupportPath(), dataHome());
  EXPECT_EQ(Tool::musicDefaultPath(), home() + "/Music");
}

TEST_F(ToolTest, ProfileSettingsFile) {
  EXPECT_TRUE(Tool::readProfile("bFirstRun").isNone());  // no file yet
  Tool::writeProfile("bFirstRun", "Yes");                // folder missing: the write fails quietly
  EXPECT_FALSE(fs::exists(Tool::GetProfileFileName()));

  // The folder has to exist before the write below; the earlier write showed that writeProfile
  // does not create it.
  ASSERT_TRUE(Tool::setAppSuppportPath());
  Tool::writeProfile("bFirstRun", "Yes");
  ASSERT_TRUE(fs::exists(Tool::GetProfileFileName()));
  auto stored = readPlistFile(Tool::GetProfileFileName());
  ASSERT_TRUE(stored && stored->isDict());
  // One entry shows that the failed write above left nothing behind to be stored later.
  EXPECT_EQ(stored->dict().size(), 1u);

  // The key comes from ConstString but is read back below as a literal, which pins the stored
  // spelling. The second write must also keep the first entry, so it has to merge with the file
  // and not replace it.
  Tool::writeProfile(ConstString::GetTableItemIndex(), 2);
  EXPECT_EQ(Tool::readProfile("bFirstRun").toString(), "Yes");
  EXPECT_EQ(Tool::readProfile("TableItemIndex").toInteger(-1), 2);
  EXPECT_TRUE(Tool::readProfile("missing").isNone());

  // The text breaks off inside a closing tag. The read on the next line is what moves the file
  // aside, so the check of the .unreadable copy has to follow it.
  writeFile(Tool::GetProfileFileName(), "<plist><dict><key>x</ke");  // corrupted
  EXPECT_TRUE(Tool::readProfile("bFirstRun").isNone());
  EXPECT_EQ(readFile(Tool::GetProfileFileName() + ".unreadable"), "<plist><dict><key>x</ke")
      << "kept aside";
  Tool::writeProfile("bFirstRun", "Yes");  // starts a new dictionary
  EXPECT_EQ(Tool::readProfile("bFirstRun").toString(), "Yes");
  EXPECT_TRUE(Tool::readProfile("TableItemIndex").isNone());
}

TEST_F(ToolTest, LocalizedStringsWithFallbacks) {
  // The table name "status" maps to strings/status.strings below the executable path. The sample
  // holds both comment styles and escaped quotes and newlines, which must come back decoded.
  const std::string dir = caseDir() + "/app";
  writeFile(dir + "/strings/status.strings",
            "/* editor messages */\n\"NoFileErr\" = \"The file [%@] does not exist.\";\n"
            "// line comment\n\"quoted\" = \"say \\\"hi\\\"\\n\";\n");
  Tool::setExePath(dir);
  EXPECT_EQ(Tool::getString("NoFileErr", "fallback", "status"), "The file [%@] does not exist.");
  EXPECT_EQ(Tool::getString("quoted", "", "status"), "say \"hi\"\n");
  EXPECT_EQ(Tool::getString("absent", "fallback", "status"), "fallback");
  // With an empty fallback the key itself is returned, so a caller still has some text to show.
  EXPECT_EQ(Tool::getString("absent", "", "status"), "absent");
  EXPECT_EQ(Tool::getString("NoFileErr", "fallback", "missingTable"), "fallback");
}

TEST_F(ToolTest, FolderCheckAlerts) {
  // The test keeps its own shared pointer so that it can inspect the recorded alerts while the
  // scoped presenter is in place.
  auto answers = std::make_shared<earmark::ScriptedAlertPresenter>();
  earmark::ScopedAlertPresenter scoped(answers);

  // Relative and empty paths are refused even when creation is allowed, with one alert each, hence
  // the two recorded below.
  EXPECT_FALSE(Tool::isFolderExist("relative/folder", true));
  EXPECT_FALSE(Tool::isFolderExist("", true));
  ASSERT_EQ(answers->shown().size(), 2u);
  EXPECT_EQ(answers->shown()[0].title, "Earmark");
  EXPECT_EQ(answers->shown()[0].text, "Invalid \"Save Folder\" path.");
  EXPECT_EQ(answers->shown()[0].buttons, std::vector<std::string>{"OK"});
  EXPECT_FALSE(fs::exists(fs::current_path() / "relative"));

  const std::string missing = caseDir() + "/a/b/c";
  // The second argument decides whether a missing folder is made. False leaves the disk untouched,
  // while true creates the whole a/b/c chain; neither adds an alert, so the count stays at two.
  EXPECT_FALSE(Tool::isFolderExist(missing, false));
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_TRUE(Tool::isFolderExist(missing, true));
  EXPECT_TRUE(fs::is_directory(missing));
  EXPECT_TRUE(Tool::isFolderExist(missing, false));
  EXPECT_EQ(answers->shown().size(), 2u);

  // A regular file in the middle of the path makes creating the folder impossible, which must
  // raise a third alert. Only the presence of its text is checked, not the wording.
  writeFile(caseDir() + "/plainfile", "x");
  EXPECT_FALSE(Tool::isFolderExist(caseDir() + "/plainfile/sub", true));
  ASSERT_EQ(answers->shown().size(), 3u);
  EXPECT_EQ(answers->shown()[2].title, "Earmark");
  EXPECT_FALSE(answers->shown()[2].text.empty());
  EXPECT_EQ(answers->shown()[2].buttons, std::vector<std::string>{"OK"});
}

TEST(ToolText, DateStampIsFourteenLocalDigits) {
  // Central European time, one hour ahead of UTC, with summer time from the last Sunday in March,
  // which was 25 March in 2012.
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);  // POSIX rule: needs no tzdata
  tzset();
  std::tm local{};
  // tm_year counts from 1900 and tm_mon from 0, so 112 and 2 mean March 2012.
  local.tm_year = 2012 - 1900;
  local.tm_mon = 2;
  local.tm_mday = 5;
  local.tm_hour = 14;
  local.tm_min = 7;
  local.tm_sec = 9;
  // A negative value lets mktime work out from the zone rule whether summer time applies.
  local.tm_isdst = -1;
  std::time_t when = std::mktime(&local);
  EXPECT_EQ(Tool::dateStr(when), "20120305140709");
  // Thirty days and one hour after 5 March 14:07:09 is 4 April 15:07:09 in winter time, which the
  // clock shows as 16:07:09.
  EXPECT_EQ(Tool::dateStr(when + 86400 * 30 + 3600), "20120404160709");  // summer time began
  unsetenv("TZ");
  tzset();
}

TEST(ToolText, TimeTextBothWays) {
  // The first value is 1 * 3600000 + 2 * 60000 + 3 * 1000 + 4. Hours neither wrap at 24 nor stop
  // at two digits.
  struct {
    int64_t ms;
    const char* text;
  } shown[] = {
      {3723004, "01:02:03.004"},
      {360000000, "100:00:00.000"},
      {0, "00:00:00.000"},
      {359999999, "99:59:59.999"},
  };
  for (const auto& c : shown) EXPECT_EQ(Tool::timeToStr(c.ms), c.text) << c.ms;

  // Fields are read from the left, hours first, and a field counts only when its separator
  // follows: "1:30" is one hour and "90" is nothing. The part after the dot is a whole number of
  // milliseconds, so ".5" adds 5. Hours are capped at 1000000000, whose product with 3600000 still
  // fits in 64 bits.
  struct {
    const char* text;
    int64_t ms;
  } parsed[] = {
      {"01:02:03.004", 3723004},
      {"0:01:30", 60000},
      {"1:30", 3600000},
      {"90", 0},
      {"100:00:00.000", 360000000},
      {"", 0},
      {"0:00:01.5", 1005},
      {"99999999999999:0:0.0", 1000000000LL * 3600000},  // bounded, not overflowed
  };
  for (const auto& c : parsed) EXPECT_EQ(Tool::strToTime(c.text), c.ms) << c.text;
}

// ---- MyProfile ---------------------------------------------------------------

TEST_F(ToolTest, MyProfileStoreRoundTrip) {
  ASSERT_TRUE(Tool::setAppSuppportPath());
  {
    MyProfile store;
    EXPECT_EQ(store.fileName(), dataHome() + "/Earmark/myProfile.arch");
    EXPECT_TRUE(store.allKeys().empty());
    EXPECT_TRUE(store.addParam("InputFolder", "/music/in"));
    EXPECT_TRUE(store.addParam("OutputFolder", "/music/out"));
    EXPECT_FALSE(store.addParam("", "x"));
    EXPECT_FALSE(store.addParam("k", PlistValue()));
    EXPECT_FALSE(store.delParam("OutputFolder"));  // removes, yet reports false
    EXPECT_TRUE(store.findValue("OutputFolder").isNone());
    // The result is false for a present and an absent key alike, so removal can only be confirmed
    // through findValue.
    EXPECT_FALSE(store.delParam("never-there"));
    EXPECT_TRUE(store.saveProfile());
  }
  // A second object has only the file to go by, so this shows what saveProfile really stored.
  MyProfile reloaded;
  EXPECT_EQ(reloaded.allKeys(), std::vector<std::string>{"InputFolder"});
  EXPECT_EQ(reloaded.findValue("InputFolder").toString(), "/music/in");

  writeFile(reloaded.fileName(), std::string(100, '\0'));
  MyProfile corrupted;
  EXPECT_TRUE(corrupted.allKeys().empty());
}

TEST(MyProfileStore, UsableFromManyThreadsAtOnce) {
  MyProfile store(caseDir() + "/myProfile.arch");
  std::vector<std::thread> threads;
  // Each thread uses keys with its own number, so threads compete for the store but never for an
  // entry. The number is captured by value because the loop variable changes while threads run.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&store, t] {
      for (int i = 0; i < 200; ++i) {
        const std::string key = "k" + std::to_string(t) + "-" + std::to_string(i);
        store.addParam(key, i);
        store.findValue(key);
        // Odd entries are removed again, leaving 100 of 200 per thread and 800 in all.
        if (i % 2) store.delParam(key);
        if (i % 50 == 0) store.saveProfile();
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(store.allKeys().size(), 8u * 100);
  // The last save inside a thread comes at i = 150, so the later entries need this one to reach
  // the file.
  ASSERT_TRUE(store.saveProfile());
  EXPECT_EQ(MyProfile(caseDir() + "/myProfile.arch").allKeys().size(), 800u);
}

// ---- SaveFolder ----------------------------------------------------------------

TEST_F(ToolTest, NextFreeOutputFileName) {
  const std::string folder = caseDir() + "/rec";
  fs::create_directories(folder);
  SaveFolder save(caseDir() + "/path.txt");
  save.writeFolder(folder);
  save.setExtName("wav");
  EXPECT_EQ(save.outFileName(), folder + "/audio recording.wav");
  writeFile(folder + "/audio recording.wav", "");
  writeFile(folder + "/audio recording(1).wav", "");
  EXPECT_EQ(save.outFileName(), folder + "/audio recording(2).wav");
  EXPECT_EQ(save.folder(), folder);
  // The link points nowhere, so a check that follows links would call the name free, and a
  // recording would then be written through the link. The name must count as taken.
  fs::create_symlink(folder + "/nowhere", folder + "/audio recording(2).wav");
  EXPECT_EQ(save.outFileName(), folder + "/audio recording(3).wav");
  EXPECT_FALSE(fs::exists(folder + "/audio recording(3).wav"));  // nothing is created
}

TEST_F(ToolTest, FolderFileIsUtf16WithBomAndReadInAnyMarkedEncoding) {
  ASSERT_TRUE(Tool::setAppSuppportPath());
  SaveFolder save;
  EXPECT_EQ(save.filePath(), dataHome() + "/Earmark/path.txt");
  EXPECT_EQ(save.fileName(), "audio recording");
  EXPECT_EQ(save.extName(), "");

  // Missing: the music folder, which is written back.
  EXPECT_EQ(save.readFolder(), home() + "/Music/Earmark");
  // This must come after readFolder, which creates the file. FF FE marks little-endian UTF-16.
  std::string bytes = readFile(save.filePath());
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  EXPECT_EQ(decodeTextWithBom(bytes).value_or(""), home() + "/Music/Earmark");

  // The musical note lies outside the 16-bit range, so the round trip also covers a surrogate
  // pair.
  const std::string folder = "/home/ünïcode/Müsic 🎵";
  save.writeFolder(folder);
  EXPECT_EQ(save.readFolder(), folder);
  save.writeFolder("");  // ignored
  EXPECT_EQ(save.readFolder(), folder);

  // Lengths are given where the text holds zero bytes, which would otherwise end it early: 2 + 9 *
  // 2 = 20 and 4 + 9 * 4 = 40. The UTF-32LE mark starts with the UTF-16LE one, so a reader must
  // test for the longer mark first.
  struct {
    const char* what;
    std::string bytes;
  } encodings[] = {
      {"UTF-8 without a mark", "/data/rec"},
      {"UTF-8 with a mark", "\xEF\xBB\xBF/data/rec"},
      {"UTF-16BE", std::string("\xFE\xFF\0/\0d\0a\0t\0a\0/\0r\0e\0c", 20)},
      {"UTF-32LE",
       std::string("\xFF\xFE\0\0/\0\0\0d\0\0\0a\0\0\0t\0\0\0a\0\0\0/\0\0\0r\0\0\0e\0\0\0c\0\0\0",
                   40)},
  };
  for (const auto& e : encodings) {
    writeFile(save.filePath(), e.bytes);
    EXPECT_EQ(save.readFolder(), "/data/rec") << e.what;
  }
  writeFile(save.filePath(), std::string("\xFF\xFE/\0d\0\x00\xD8", 8));  // unpaired surrogate
  EXPECT_EQ(save.readFolder(), home() + "/Music/Earmark");
  // C3 announces a two-byte sequence, but "(" cannot continue it. The whole text is rejected, not
  // just the bad byte.
  writeFile(save.filePath(), "/bad\xC3(utf8");
  EXPECT_EQ(save.readFolder(), home() + "/Music/Earmark");
}

// Settings files that are there but cannot be read are moved aside, whatever
// they are, and reading them never blocks or runs away.
TEST_F(ToolTest, UnreadableSettingsFilesAreKeptAsideAndDefaultsUsed) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
  };
  // Each entry defeats a plain read in its own way: a pipe without a writer blocks, /dev/zero
  // never ends, the large file would fill memory, and a folder cannot be read as a file.
  const Case cases[] = {
      {"fifo", [](const std::string& p) { ASSERT_EQ(0, mkfifo(p.c_str(), 0600)); }},
      {"link to /dev/zero", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }},
      {"400 MB",
       [](const std::string& p) {
         std::ofstream(p).put('x');
         // resize_file needs an existing file, hence the single byte written first. The rest, up
         // to 419430400 bytes, reads as zeros.
         fs::resize_file(p, 400u << 20);
       }},
      {"garbage",
       [](const std::string& p) { writeFile(p, std::string("\x01\xff<plist>\0\xfe", 12)); }},
      {"a folder", [](const std::string& p) { fs::create_directories(p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string plist = caseDir() + "/settings.plist", folder = caseDir() + "/path.txt";
    for (const std::string& path : {plist, folder}) {
      c.make(path);
      // symlink_status looks at the link itself, so the check below shows that the link was moved
      // and not a copy of its target.
      const auto before = fs::symlink_status(path).type();
      const auto start = std::chrono::steady_clock::now();
      if (path == plist) {
        EXPECT_FALSE(readPlistFile(path).has_value());
      } else {
        EXPECT_EQ(SaveFolder(path).readFolder(), Tool::musicDefaultPath());
      }
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
      EXPECT_EQ(fs::symlink_status(path + ".unreadable").type(), before)
          << "the user's file is kept";
      // Both paths are cleared because the next case creates its own object there. remove_all also
      // takes folders, and removes a link without touching its target.
      fs::remove_all(path);
      fs::remove_all(path + ".unreadable");
    }
  }
  EXPECT_FALSE(readPlistFile(caseDir() + "/missing.plist").has_value());
  EXPECT_FALSE(fs::exists(caseDir() + "/missing.plist.unreadable"))
      << "a missing file is no unreadable one";
}

}  // namespace
