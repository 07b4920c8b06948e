// One file per track, without a bus: players matched to applications through
// the process tree, track changes, the file names and the stored option.
#include <gtest/gtest.h>

#include <map>

#include "PropertyList.h"
#include "appItem.h"
#include "trackWatch.h"

namespace {

// Application 1 runs processes 100 and 200; 300 is a child of 200, 400 of
// 300; 500 belongs to nobody.
trackWatch makeWatch() {
  // 100, 200 and 500 all have parent 1, so the stranger shares an ancestor with the application's
  // processes without descending from any of them. Sharing that ancestor must not make it a match.
  const std::map<pid_t, pid_t> parents = {{300, 200}, {400, 300}, {500, 1}, {200, 1}, {100, 1}};
  trackWatch::Hooks hooks;
  hooks.processesOf = [](uint64_t path) {
    return path == 1 ? std::vector<pid_t>{100, 200} : std::vector<pid_t>{};
  };
  // The map is captured by value because the hook outlives this function inside the returned
  // watch; a reference would dangle.
  hooks.parentOf = [parents](pid_t pid) {
    auto it = parents.find(pid);
    // A pid without an entry gets parent 0, which ends the chain: 500 leads to 1, and 1 leads to
    // 0.
    return it == parents.end() ? pid_t(0) : it->second;
  };
  return trackWatch(hooks);
}

playerTrack track(const char* id, const char* title, const char* artist) {
  playerTrack t;
  t.trackID = id;
  t.title = title;
  t.artist = artist;
  return t;
}

}  // namespace

TEST(TrackWatch, PlayersBelongToTheApplicationOfTheirOwnerOrItsAncestors) {
  trackWatch w = makeWatch();
  w.playerAppeared("org.mpris.MediaPlayer2.direct", 100);
  // 400 is not among the processes of application 1. It is matched in two steps up the tree, from
  // 400 to 300 and from 300 to 200.
  w.playerAppeared("org.mpris.MediaPlayer2.grandchild", 400);
  w.playerAppeared("org.mpris.MediaPlayer2.stranger", 500);
  // The vectors are compared in order. Here the order of appearance and the alphabetical order
  // agree, so either one satisfies the check.
  EXPECT_EQ(w.playersOf(1), (std::vector<std::string>{"org.mpris.MediaPlayer2.direct",
                                                      "org.mpris.MediaPlayer2.grandchild"}));
  EXPECT_TRUE(w.playersOf(2).empty());
  // The second argument lists the candidate applications, and the result holds those that own the
  // player. A player without an owner yields an empty list.
  EXPECT_EQ(w.pathsOf("org.mpris.MediaPlayer2.stranger", {1, 2}), std::vector<uint64_t>{});
  EXPECT_EQ(w.pathsOf("org.mpris.MediaPlayer2.grandchild", {1, 2}), std::vector<uint64_t>{1});
  w.playerVanished("org.mpris.MediaPlayer2.direct");
  EXPECT_EQ(w.playersOf(1), std::vector<std::string>{"org.mpris.MediaPlayer2.grandchild"});
}

TEST(TrackWatch, ATrackChangesWhenItsIdOrItsNamesChangeAndThePlayingPlayerCounts) {
  trackWatch w = makeWatch();
  w.playerAppeared("org.mpris.MediaPlayer2.a", 100);
  // 300 is a child of 200, so both players belong to application 1 and compete for its track.
  w.playerAppeared("org.mpris.MediaPlayer2.b", 300);
  // A first announcement returns false because there is no earlier track to change from. The
  // repeat below also returns false, since the ID and names are the same.
  EXPECT_FALSE(w.trackAnnounced("org.mpris.MediaPlayer2.a", track("/t/1", "One", "A")));
  EXPECT_FALSE(w.trackAnnounced("org.mpris.MediaPlayer2.a", track("/t/1", "One", "A")));
  EXPECT_TRUE(w.trackAnnounced("org.mpris.MediaPlayer2.a", track("/t/2", "Two", "A")));
  // Without IDs the names tell.
  EXPECT_FALSE(w.trackAnnounced("org.mpris.MediaPlayer2.b", track("", "Radio", "")));
  EXPECT_FALSE(w.trackAnnounced("org.mpris.MediaPlayer2.b", track("", "Radio", "")));
  // Both IDs are empty and therefore equal, so the step from "Radio" to "News" has to be seen in
  // the title.
  EXPECT_TRUE(w.trackAnnounced("org.mpris.MediaPlayer2.b", track("", "News", "")));
  w.statusAnnounced("org.mpris.MediaPlayer2.b", playbackStatus::playing);
  w.statusAnnounced("org.mpris.MediaPlayer2.a", playbackStatus::paused);
  ASSERT_TRUE(w.trackOf(1));
  // Player a last announced "Two" and player b "News". Only b is playing, so b supplies both the
  // track and the status of the application.
  EXPECT_EQ(w.trackOf(1)->title, "News");
  EXPECT_EQ(w.statusOf(1), playbackStatus::playing);
  EXPECT_FALSE(w.trackOf(2));
}

TEST(TrackWatch, WithoutAPlayerTheStreamTitleIsTheTrack) {
  trackWatch::Hooks hooks;
  hooks.processesOf = [](uint64_t path) {
    return path == 1 ? std::vector<pid_t>{100} : std::vector<pid_t>{};
  };
  hooks.parentOf = [](pid_t) { return pid_t(1); };
  // The hook hands back the track and its change time through references and returns whether there
  // is one. For other paths it leaves both untouched.
  hooks.streamTitleOf = [](uint64_t path, playerTrack& t, uint64_t& changedAt) {
    if (path != 1) return false;
    t = track("", "Stream title", "Stream artist");
    changedAt = 42;
    return true;
  };
  trackWatch w(hooks);
  uint64_t at = 0;
  ASSERT_TRUE(w.trackOf(1));
  EXPECT_EQ(w.trackOf(1)->title, "Stream title");
  ASSERT_TRUE(w.streamTrackOf(1, &at));
  // 42 is set only in the hook, so finding it here shows that the change time travels through to
  // the caller.
  EXPECT_EQ(at, 42u);
  EXPECT_FALSE(w.trackOf(2));
  // A player of the application, even before it announces a track, is what counts.
  w.playerAppeared("org.mpris.MediaPlayer2.p", 100);
  // The hook would still deliver "Stream title" for path 1. The empty result shows that a player's
  // mere presence shuts the stream title out.
  EXPECT_FALSE(w.trackOf(1));
  w.trackAnnounced("org.mpris.MediaPlayer2.p", track("/t/1", "From the bus", "P"));
  EXPECT_EQ(w.trackOf(1)->title, "From the bus");
}

TEST(TrackWatch, CoversComeOnlyFromLocalFileUrls) {
  playerTrack t = track("", "T", "A");
  // An empty path means no cover. The first case also shows percent decoding, with %20 becoming a
  // space, while %00 would decode to a NUL byte, at which a C string ends.
  const struct {
    std::string url;
    std::string path;
  } cases[] = {
      {"file:///home/u/Music/cover%20art.jpg", "/home/u/Music/cover art.jpg"},
      {"https://example.org/cover.jpg", ""},
      {"file://host/cover.jpg", ""},
      {"file:///a%00b.jpg", ""},
      {"file:///" + std::string(300, 'c'), ""},  // longer than the record holds
      {"", ""},
  };
  for (const auto& c : cases) {
    t.artUrl = c.url;
    EXPECT_EQ(t.tags().coverPath, c.path) << c.url;
  }
}

TEST(TrackFileNames, ArtistTitleWithUnsafeCharactersReplacedAndLengthBounded) {
  // Each unsafe character, the newline included, becomes one underscore, and leading dots are
  // dropped. Without an artist the " - " goes too; without a title the whole name is empty, even
  // if the artist is known.
  const struct {
    const char* artist;
    const char* title;
    const char* name;
  } cases[] = {
      {"The Sines", "Blue Hour", "The Sines - Blue Hour.mp3"},
      {"", "Blue Hour", "Blue Hour.mp3"},
      {"AC/DC", "What? <Now>", "AC_DC - What_ _Now_.mp3"},
      {"..hidden", "a\nb", "hidden - a_b.mp3"},
      {"Artist", "", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(trackFileName(track("", c.title, c.artist), "mp3", "/music"), c.name) << c.title;
  // A long title is cut between characters, leaving room for "-NNN".
  const std::string longTitle = std::string(300, 'x') + "\xC3\xA9";
  const std::string name =
      trackFileName(track("", longTitle.c_str(), "\xC3\xA9t\xC3\xA9"), "flac", "/music");
  // The directory takes 7 bytes and "-NNN" takes 4, so the name itself, extension included, may
  // have at most 244 bytes.
  EXPECT_LE(std::string("/music/").size() + name.size() + 4, 255u);
  EXPECT_EQ(name.substr(name.size() - 5), ".flac");
  // Lengths are in bytes: the artist takes 5, as each accented letter has two, " - " takes 3 and
  // the first x makes 9. The cut must shorten the title and leave the artist whole.
  EXPECT_EQ(name.substr(0, 9), "\xC3\xA9t\xC3\xA9 - x");
}

TEST(TrackOption, StoredOnlyWhenOnAndAbsentMeansOff) {
  appItem item("/usr/share/applications/a.desktop", "mp3", "G");
  // Off is stored as a missing key, not as false.
  EXPECT_EQ(item.encodeWithCoder().dict().count(appItemKeys::kOneFilePerTrack), 0u);
  item.m_bOneFilePerTrack = true;
  const PlistValue archived = item.encodeWithCoder();
  EXPECT_TRUE(archived[appItemKeys::kOneFilePerTrack].toBool());
  std::unique_ptr<appItem> back = appItem::initWithCoder(archived);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->m_bOneFilePerTrack);
  // The dictionary is copied, so erasing the key gives an archive without the option and leaves
  // the first one as it was.
  PlistValue::Dict old = archived.dict();
  old.erase(appItemKeys::kOneFilePerTrack);
  EXPECT_FALSE(appItem::initWithCoder(PlistValue(old))->m_bOneFilePerTrack);
}
