/*
 * Keeps one record per bus name with its owner, latest track and status, and answers every
 * question from those records and the hooks at the moment of asking, so nothing about an
 * application is cached. Events write the records; playersOf matches owners to an application's
 * processes, playerOf picks one of the matches, and trackOf and statusOf read from that pick. The
 * helpers at the top and trackFileName turn announced text into a cover path and a file name.
 */
#include "trackWatch.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace {

// Ancestors looked at above a player's owner: process trees are shallow.
constexpr int kMaxAncestors = 32;
// Room kept for the "-NNN" of a taken name.
constexpr size_t kNumberRoom = 4;

// A local file URL's path, percent-decoded; empty for anything else.
std::string localPath(const std::string& url) {
  const std::string scheme = "file://";
  if (url.compare(0, scheme.size(), scheme) != 0) return {};
  std::string path;
  for (size_t i = scheme.size(); i < url.size(); ++i) {
    const char c = url[i];
    // Both hex digits are checked first because std::stoi throws on text without any; an
    // incomplete escape such as "%4" at the end stays as written. "%20" gives 0x20, a space, and i
    // skips its two digits.
    if (c == '%' && i + 2 < url.size() && std::isxdigit(static_cast<unsigned char>(url[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(url[i + 2]))) {
      path += char(std::stoi(url.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      path += c;
    }
  }
  // Only a path on this machine ("file:///…"), never one with a NUL in it.
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return {};
  return path;
}

// Bytes from 0x80 up pass, so UTF-8 text survives; the unsigned parameter keeps them from
// comparing as negative and below 0x20.
bool unsafeInName(unsigned char c) {
  return c < 0x20 || c == 0x7F || std::string("/\\:*?\"<>|").find(char(c)) != std::string::npos;
}

std::string safeName(const std::string& text) {
  std::string name;
  for (char c : text) name += unsafeInName(static_cast<unsigned char>(c)) ? '_' : c;
  // No hidden file, no leading or trailing blanks.
  while (!name.empty() && (name.front() == ' ' || name.front() == '.')) name.erase(0, 1);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

// At most `bytes` bytes, not ending inside a UTF-8 sequence.
std::string cutUtf8(const std::string& text, size_t bytes) {
  if (text.size() <= bytes) return text;
  // text[end] is the first byte dropped. For "aé" (61 C3 A9) cut to 2 bytes, text[2] is a
  // continuation byte, so end steps back to 1 and "a" remains.
  size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

bool playerTrack::sameTrack(const playerTrack& other) const {
  // An ID on one side only counts as a different track; with equal IDs, changed names do not
  // matter.
  if (!trackID.empty() || !other.trackID.empty()) return trackID == other.trackID;
  return title == other.title && artist == other.artist && album == other.album;
}

trackTags playerTrack::tags() const {
  trackTags t;
  t.title = title;
  t.artist = artist;
  t.album = album;
  t.trackNumber = trackNumber;
  t.coverPath = localPath(artUrl);
  if (t.coverPath.size() > trackFile::kMaxTextLength) t.coverPath.clear();  // the record's limit
  return t;
}

void trackWatch::playerAppeared(const std::string& busName, pid_t owner) {
  // A name already known keeps its track and status; only the owner is replaced.
  m_players[busName].owner = owner;
}

void trackWatch::playerVanished(const std::string& busName) { m_players.erase(busName); }

bool trackWatch::trackAnnounced(const std::string& busName, const playerTrack& track) {
  // May create the record before playerAppeared does; its owner is then 0, and playersOf skips it
  // until the owner arrives.
  Player& p = m_players[busName];
  const bool changed = p.track && !p.track->sameTrack(track);
  p.track = track;
  return changed;
}

void trackWatch::statusAnnounced(const std::string& busName, playbackStatus status) {
  m_players[busName].status = status;
}

bool trackWatch::belongs(pid_t owner, const std::vector<pid_t>& processes) const {
  const std::set<pid_t> own(processes.begin(), processes.end());
  pid_t at = owner;
  // The depth limit also ends the walk should parentOf ever lead in a circle.
  for (int depth = 0; at > 1 && depth < kMaxAncestors; ++depth) {
    if (own.count(at)) return true;
    at = m_hooks.parentOf ? m_hooks.parentOf(at) : 0;
  }
  return false;
}

std::vector<std::string> trackWatch::playersOf(uint64_t pathID) const {
  std::vector<std::string> names;
  if (!m_hooks.processesOf) return names;
  const std::vector<pid_t> processes = m_hooks.processesOf(pathID);
  if (processes.empty()) return names;
  for (const auto& [name, player] : m_players)
    if (player.owner > 0 && belongs(player.owner, processes)) names.push_back(name);
  return names;
}

std::vector<uint64_t> trackWatch::pathsOf(const std::string& busName,
                                          const std::vector<uint64_t>& paths) const {
  std::vector<uint64_t> found;
  for (uint64_t path : paths) {
    const std::vector<std::string> players = playersOf(path);
    if (std::find(players.begin(), players.end(), busName) != players.end()) found.push_back(path);
  }
  return found;
}

// The pointer leads into m_players and is valid only until that player vanishes.
const trackWatch::Player* trackWatch::playerOf(uint64_t pathID) const {
  // With several players, the one that plays; else the first that knows a track.
  const Player* chosen = nullptr;
  for (const std::string& name : playersOf(pathID)) {
    const Player& p = m_players.at(name);
    if (p.status == playbackStatus::playing && p.track) return &p;
    if (!chosen && p.track) chosen = &p;
  }
  return chosen;
}

std::optional<playerTrack> trackWatch::trackOf(uint64_t pathID) const {
  // A player that has announced no track gives nothing here; the stream's title does not stand in
  // for it.
  if (!playersOf(pathID).empty()) {
    const Player* p = playerOf(pathID);
    if (!p) return std::nullopt;
    return p->track;
  }
  return streamTrackOf(pathID);
}

std::optional<playerTrack> trackWatch::streamTrackOf(uint64_t pathID, uint64_t* changedAt) const {
  playerTrack track;
  uint64_t at = 0;
  if (!m_hooks.streamTitleOf || !m_hooks.streamTitleOf(pathID, track, at)) return std::nullopt;
  if (changedAt) *changedAt = at;
  return track;
}

playbackStatus trackWatch::statusOf(uint64_t pathID) const {
  // Players without a track are passed over, so a paused one that announced none reads as unknown.
  const Player* p = playerOf(pathID);
  return p ? p->status : playbackStatus::unknown;
}

std::string trackFileName(const playerTrack& track, const std::string& extension,
                          const std::string& folder, size_t maxPathBytes) {
  const std::string title = safeName(track.title);
  if (title.empty()) return {};
  const std::string artist = safeName(track.artist);
  std::string stem = artist.empty() ? title : artist + " - " + title;
  // Separator, number room and dot are counted in: folder "/music" with "mp3" takes 6 + 1 + 4 + 1
  // + 3 = 15 bytes, leaving 240 of 255 for the stem.
  const size_t fixed = folder.size() + 1 + kNumberRoom + 1 + extension.size();
  if (fixed >= maxPathBytes) return {};
  stem = cutUtf8(stem, maxPathBytes - fixed);
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  if (stem.empty()) return {};
  return stem + "." + extension;
}
