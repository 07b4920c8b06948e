// Which track each application plays, from the media players on the session
// bus (the D-Bus side in app/ feeds the events in): a player belongs to the
// application when its bus name's owner is one of the application's processes
// or a descendant of one (a browser's player is often not its audio process).
// Main thread only.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "trackFile.h"

// What a player announces (its Metadata and PlaybackStatus).
struct playerTrack {
  std::string trackID;  // mpris:trackid
  std::string title, artist, album;
  int trackNumber = 0;
  std::string artUrl;  // mpris:artUrl

  // The same track: its ID when the player gives one, else its names.
  bool sameTrack(const playerTrack& other) const;
  // The tags of the track's file; the cover only from a local file URL whose
  // path fits the next-file record.
  trackTags tags() const;
};

enum class playbackStatus { unknown, playing, paused, stopped };

class trackWatch {
 public:
  struct Hooks {
    // The application's processes as the engine knows them.
    std::function<std::vector<pid_t>(uint64_t pathID)> processesOf;
    // A process's parent; 0 when it is gone or has none.
    std::function<pid_t(pid_t)> parentOf;
    // The media.title (and media.artist) of the application's streams, for an
    // application with no player: false when none has a title; `changedAt`
    // is when the title last changed (monotonic µs, 0 = never).
    std::function<bool(uint64_t pathID, playerTrack& track, uint64_t& changedAt)> streamTitleOf;
  };
  explicit trackWatch(Hooks hooks) : m_hooks(std::move(hooks)) {}

  // ---- Bus events --------------------------------------------------------------
  void playerAppeared(const std::string& busName, pid_t owner);
  void playerVanished(const std::string& busName);
  // A player's track or status as it is now. True when the track changed
  // (a player's first announcement is no change).
  bool trackAnnounced(const std::string& busName, const playerTrack& track);
  void statusAnnounced(const std::string& busName, playbackStatus status);

  // ---- Questions --------------------------------------------------------------
  // The players of the application (bus names), in name order.
  std::vector<std::string> playersOf(uint64_t pathID) const;
  // The applications among `paths` a player belongs to.
  std::vector<uint64_t> pathsOf(const std::string& busName,
                                const std::vector<uint64_t>& paths) const;
  // The track the application's player plays, when one is known; without a
  // player, the title of its stream.
  std::optional<playerTrack> trackOf(uint64_t pathID) const;
  // The title of the application's stream as a track (no player looked at).
  std::optional<playerTrack> streamTrackOf(uint64_t pathID, uint64_t* changedAt = nullptr) const;
  playbackStatus statusOf(uint64_t pathID) const;

 private:
  struct Player {
    pid_t owner = 0;
    std::optional<playerTrack> track;
    playbackStatus status = playbackStatus::unknown;
  };
  bool belongs(pid_t owner, const std::vector<pid_t>& processes) const;
  const Player* playerOf(uint64_t pathID) const;

  Hooks m_hooks;
  std::map<std::string, Player> m_players;
};

// "ARTIST - TITLE.ext" (the title alone without an artist; empty without a
// title), characters unsafe in file names replaced by "_", cut so that
// `folder`/name stays within `maxPathBytes` with room for a "-NNN" number.
std::string trackFileName(const playerTrack& track, const std::string& extension,
                          const std::string& folder, size_t maxPathBytes = 255);
