// The offer of playing applications: streams matched to desktop entries
// written by the test into its own XDG folders.
#include "playingApps.h"

#include "test_env.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

namespace {

namespace fs = std::filesystem;

// Each test writes desktop files into two private data folders, reads them back with
// installedDesktopEntries and hands them, with streams built by hand, to playingApplications.
// SetUp has to redirect the XDG variables before anything is read, or entries installed on the
// machine would mix into the results. The third argument of playingApplications is the caller's
// own pid, and the fourth looks up a pid's executable and may be null.
class PlayingAppsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = fs::path(earmark::test::caseDir()) / "data-home";
    system = fs::path(earmark::test::caseDir()) / "data-system";
    fs::create_directories(home / "applications");
    fs::create_directories(system / "applications");
    // Copied into a string because the later setenv may invalidate the pointer that getenv
    // returned. If the variable was unset, dataDirs stays empty.
    if (const char* dirs = std::getenv("XDG_DATA_DIRS")) dataDirs = dirs;
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("XDG_DATA_DIRS", system.c_str(), 1);
    bin = fs::path(earmark::test::caseDir()) / "bin";
    fs::create_directories(bin);
  }

  // An unset variable is unset again rather than left as an empty string, so later tests see the
  // environment as it was.
  void TearDown() override {
    if (dataDirs)
      setenv("XDG_DATA_DIRS", dataDirs->c_str(), 1);
    else
      unsetenv("XDG_DATA_DIRS");
  }

  // Writes the group header and the type itself, so body holds only the remaining keys. The file
  // may contain a subfolder, as in "vendor/chat.desktop", which is why the parent folder is
  // created here. The returned path is what an offer's path is compared with.
  std::string entry(const fs::path& dir, const std::string& file, const std::string& body) {
    const fs::path path = dir / "applications" / file;
    fs::create_directories(path.parent_path());
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before anyone reads it.
    std::ofstream(path) << "[Desktop Entry]\nType=Application\n" << body;
    return path.string();
  }
  std::string program(const std::string& name) {
    const fs::path path = bin / name;
    std::ofstream(path) << "#!/bin/sh\n";
    // Includes the execute bit, so the script counts as a program when PATH is searched.
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
  }
  // Sets only name, binary and pid; a test that needs an application id, a corked stream or a
  // module's stream sets that field afterwards.
  static earmark::PlaybackStream stream(const std::string& name, const std::string& binary,
                                        pid_t pid) {
    earmark::PlaybackStream s;
    s.appName = name;
    s.binary = binary;
    s.pid = pid;
    return s;
  }

  fs::path home, system, bin;
  std::optional<std::string> dataDirs;
};

// Each stream can match by one route only. The first has a name and binary that fit no entry, so
// its id must decide. The second needs "env" and "A=1" skipped to reach "tuner". The third has the
// binary "electron", which no Exec names, so "chatapp" must equal "ChatApp" without regard to
// case.
TEST_F(PlayingAppsTest, AStreamIsMatchedByItsIdThenItsProgramThenItsWindowClass) {
  const std::string byID = entry(home, "org.example.Player.desktop",
                                 "Name=Example Player\nExec=player-bin %U\nIcon=example\n");
  const std::string byExec = entry(system, "tuner.desktop", "Name=Tuner\nExec=env A=1 tuner -q\n");
  const std::string byClass = entry(system, "vendor/chat.desktop",
                                    "Name=Chat\nExec=/opt/chat/run.sh\nStartupWMClass=ChatApp\n");
  const auto entries = installedDesktopEntries();

  struct Case {
    const char* what;
    earmark::PlaybackStream stream;
    std::string path, name;
  };
  earmark::PlaybackStream withID = stream("whatever", "other", 0);
  withID.appID = "org.example.Player";
  const Case cases[] = {
      {"application.id", withID, byID, "Example Player"},
      {"the program of Exec, past env", stream("tuner", "tuner", 0), byExec, "Tuner"},
      {"StartupWMClass against the name", stream("chatapp", "electron", 0), byClass, "Chat"},
  };
  for (const Case& c : cases) {
    const auto offer = playingApplications({c.stream}, entries, 1, nullptr);
    ASSERT_EQ(offer.size(), 1u) << c.what;
    EXPECT_EQ(offer[0].path, c.path) << c.what;
    EXPECT_EQ(offer[0].name, c.name) << c.what;
    EXPECT_TRUE(offer[0].desktopEntry) << c.what;
  }
}

TEST_F(PlayingAppsTest, AStreamWithoutAnEntryOffersItsProgram) {
  const std::string exe = program("tone-x");
  // The value is copied before setenv replaces it, since the pointer from getenv may not survive
  // that.
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  // With only the test's bin folder in PATH, "tone-x" can be found nowhere else and
  // "no-such-program" not at all.
  setenv("PATH", bin.c_str(), 1);
  struct Case {
    const char* what;
    earmark::PlaybackStream stream;
    std::string lookedUp;  // what /proc would say
    std::string path, name;
  };
  // An empty path means that no offer is expected. In the third case the process runs python3,
  // whose file name differs from the binary "tone-x", so the PATH search supplies the path
  // instead.
  const Case cases[] = {
      {"its process's executable, named by its path", stream(exe, "tone-x", 42), exe, exe,
       "tone-x"},
      {"the binary in PATH when the process is unreadable", stream("Tone X", "tone-x", 42), "", exe,
       "Tone X"},
      {"an interpreter's process is not its binary", stream("Tone X", "tone-x", 42),
       "/usr/bin/python3", exe, "Tone X"},
      {"a binary that is a path is not looked up", stream("Tone", exe, 0), "", "", ""},
      {"a binary found nowhere", stream("Gone", "no-such-program", 0), "", "", ""},
  };
  for (const Case& c : cases) {
    const auto offer = playingApplications(
        {c.stream}, {}, 1, [&](pid_t pid) { return pid == 42 ? c.lookedUp : std::string(); });
    if (c.path.empty()) {
      EXPECT_TRUE(offer.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(offer.size(), 1u) << c.what;
    EXPECT_EQ(offer[0].path, c.path) << c.what;
    EXPECT_EQ(offer[0].name, c.name) << c.what;
    EXPECT_FALSE(offer[0].desktopEntry) << c.what;
  }
  setenv("PATH", path.c_str(), 1);
}

TEST_F(PlayingAppsTest, OwnCorkedAndModuleStreamsAreLeftOutAndOneAppIsOfferedOnce) {
  const std::string player = entry(home, "player.desktop", "Name=Player\nExec=player\n");
  entry(home, "zeta.desktop", "Name=zeta\nExec=zeta\n");
  entry(home, "alpha.desktop", "Name=Alpha\nExec=alpha\n");
  const auto entries = installedDesktopEntries();
  earmark::PlaybackStream corked = stream("Alpha", "alpha", 7);
  corked.corked = true;
  earmark::PlaybackStream loopback = stream("", "", 0);
  loopback.ofModule = true;
  // Of six streams two offers remain: the Player pair becomes one, pid 99 is the caller's own, and
  // the corked and module streams drop out. Alpha has an entry, so only its corked flag can
  // exclude it.
  const std::vector<earmark::PlaybackStream> streams = {
      stream("Player", "player", 11),
      stream("Player", "player", 11),
      stream("Earmark", "earmark", 99),  // this process
      corked,
      loopback,
      stream("zeta", "zeta", 12)};
  const auto offer = playingApplications(streams, entries, 99, nullptr);
  ASSERT_EQ(offer.size(), 2u);
  EXPECT_EQ(offer[0].path, player);  // by name, ignoring case
  EXPECT_EQ(offer[1].name, "zeta");
}

// The home folder's "same" hides the system's, and Hidden and Type=Link entries vanish. NoDisplay
// only moves "helper" to the end, behind entries of the system folder. The subfolder becomes part
// of the id: "kde/tool" gives "kde-tool".
TEST_F(PlayingAppsTest, EntriesAreReadAsTheDesktopSpecificationOrdersThem) {
  entry(home, "same.desktop", "Name=Mine\nExec=mine\n");
  entry(system, "same.desktop", "Name=System's\nExec=theirs\n");
  entry(system, "gone.desktop", "Name=Gone\nExec=gone\nHidden=true\n");
  entry(system, "link.desktop", "Name=Link\nExec=x\n");
  // Opening the file again truncates it, replacing the Type=Application that entry() always
  // writes.
  std::ofstream(system / "applications" / "link.desktop")
      << "[Desktop Entry]\nType=Link\nName=Link\nURL=https://example.org\n";
  entry(home, "helper.desktop", "Name=Helper\nExec=helper\nNoDisplay=true\n");
  entry(system, "kde/tool.desktop", "Name=Tool\nExec=tool\n");
  const auto entries = installedDesktopEntries();
  std::vector<std::string> ids;
  for (const desktopEntryInfo& e : entries) ids.push_back(e.id + "=" + e.name);
  EXPECT_EQ(ids, (std::vector<std::string>{"same=Mine", "kde-tool=Tool", "helper=Helper"}));
}

}  // namespace
