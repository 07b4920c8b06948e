// One file per track: a recording whose item has the option on gets a file
// for each track its player announces, named "ARTIST - TITLE.ext" and tagged.
// The file is reserved here (created exclusively), its next-file record goes
// to the path's cut list at the moment of the announcement on the capture's
// time line (where the change is heard), and its bin entry appears when the
// encoder reports the file open.
#include "JxAudioEngine.h"
#include "appRecordingCore.h"
#include "bufferManager.h"
#include "outputFile.h"
#include "sendData.h"
#include "trackFile.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

namespace {

uint64_t monotonicMicros() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}

bool recordsTracks(appItem& item) {
  return item.m_bOneFilePerTrack && (item.statusBits() & kItemRecording);
}

// The entry of a track's file in the folder, its name reserved (numbered when taken).
std::unique_ptr<fileItem> reserveTrackFile(appItem& item, const playerTrack& track,
                                           const std::string& folder) {
  const std::string name = trackFileName(track, item.m_strExtName, folder);
  if (name.empty()) return nullptr;
  auto entry =
      std::make_unique<fileItem>(folder, name, item.m_strExtName, item.m_name, item.m_pathID);
  entry->mRecording = true;
  const std::string keepOutFile = item.m_outFile;
  const std::string full = reserveOutputFile(item, *entry);
  item.m_outFile = keepOutFile;  // the current file until the encoder moves on
  if (full.empty()) return nullptr;
  return entry;
}

}  // namespace

bool appRecordingCore::nameFirstTrackFile(appItem& item, fileItem& entry) {
  if (!item.m_bOneFilePerTrack) return false;
  const std::optional<playerTrack> track = m_tracks.trackOf(item.m_pathID);
  if (!track) return false;
  const std::string name = trackFileName(*track, entry.mExtName, entry.mPath);
  if (name.empty()) return false;
  entry.mFileName = name;
  entry.mFullFileName = entry.mPath == "/" ? "/" + name : entry.mPath + "/" + name;
  m_firstTrackTags[item.m_pathID] = track->tags();
  return true;
}

void appRecordingCore::queueFirstTrackTags(appItem& item) {
  auto tags = m_firstTrackTags.find(item.m_pathID);
  if (tags == m_firstTrackTags.end() || !m_buffers) return;
  std::unique_ptr<trackFile> first(trackFile::make("", tags->second));
  m_firstTrackTags.erase(tags);
  if (!first) return;
  auto record = std::make_unique<sendData>(item.m_pathID, item.m_recordPID, item.m_procID,
                                           kMsgTrackFile, 1, first.release(), 0);
  record->setFlag(true);
  // Ahead of the queue: the parameter record goes ahead of it next.
  m_buffers->addFirstData(record);
}

void appRecordingCore::playerTrackChanged(const std::string& busName, uint64_t atMicros) {
  if (!m_buffers) return;
  std::vector<uint64_t> paths;
  for (const auto& item : m_items)
    if (item->m_pathID && recordsTracks(*item) && item->m_encodePID)
      paths.push_back(item->m_pathID);
  for (uint64_t path : m_tracks.pathsOf(busName, paths)) {
    std::shared_ptr<appItem> item = pathIDNode(uint32_t(path));
    const std::optional<playerTrack> track = m_tracks.trackOf(path);
    if (item && track) startTrackFile(*item, *track, atMicros);
  }
}

void appRecordingCore::streamTitleChanged(uint32_t pathID) {
  std::shared_ptr<appItem> item = pathIDNode(pathID);
  if (!item) return;
  m_host->appListChanged();  // the row's tool tip names the title
  // A player on the session bus, when there is one, tells the tracks.
  if (!m_buffers || !recordsTracks(*item) || !item->m_encodePID ||
      !m_tracks.playersOf(pathID).empty())
    return;
  uint64_t changedAt = 0;
  const std::optional<playerTrack> track = m_tracks.streamTrackOf(pathID, &changedAt);
  if (track && changedAt) startTrackFile(*item, *track, changedAt);
}

void appRecordingCore::startTrackFile(appItem& item, const playerTrack& track, uint64_t atMicros) {
  const uint64_t path = item.m_pathID;
  const std::string folder = m_outputFolder.empty() ? "/" : m_outputFolder;
  std::unique_ptr<fileItem> entry = reserveTrackFile(item, track, folder);
  if (!entry) return;  // no title, or the name cannot be made: the file goes on
  std::unique_ptr<trackFile> next(
      trackFile::make(entry->mFullFileName, track.tags(), float(m_minTrackSeconds)));
  if (!next) {
    unlink(entry->mFullFileName.c_str());
    return;
  }
  auto record = std::make_unique<sendData>(path, item.m_recordPID, item.m_procID, kMsgTrackFile, 1,
                                           next.release(), 0);
  record->setFlag(true);
  // The capture's time stamps tell when each piece of audio left the
  // player's stream (the monitor is read as the sink takes it in): the
  // announcement's moment on that time line is where the change is heard.
  const uint64_t heardAt = atMicros ? atMicros : monotonicMicros();
  m_pendingTrackFiles[path].push_back(std::move(entry));
  m_buffers->cutPathAt(path, heardAt, std::move(record));
}

void appRecordingCore::playerStatusChanged(const std::string& busName) {
  bool changed = false;
  for (const auto& item : m_items) {
    if (!item->m_pathID) continue;
    const std::vector<std::string> players = m_tracks.playersOf(item->m_pathID);
    if (std::find(players.begin(), players.end(), busName) == players.end()) continue;
    changed = updatePlayerPause(*item) || changed;
  }
  if (changed) m_host->appListChanged();
}

bool appRecordingCore::updatePlayerPause(appItem& item) {
  const bool paused = item.m_bOneFilePerTrack && item.m_bDeleteBackVoice && item.m_pathID &&
                      m_tracks.statusOf(item.m_pathID) == playbackStatus::paused;
  return item.m_bPlayerPaused.exchange(paused) != paused;
}

std::string appRecordingCore::trackSourceText(const appItem& item) const {
  const bool player = item.m_pathID && !m_tracks.playersOf(item.m_pathID).empty();
  const std::optional<playerTrack> track =
      item.m_pathID ? m_tracks.trackOf(item.m_pathID) : std::nullopt;
  if (!player && !track)
    return "One file per track: no media player of this application is on the session bus "
           "and its stream gives no title; it records into one file.";
  if (!track || track->title.empty())
    return "One file per track: the player announces no title yet.";
  const std::string now =
      track->artist.empty() ? track->title : track->artist + " - " + track->title;
  if (!player)
    return "One file per track: no media player of this application is on the session bus; "
           "a new file each time its stream's title changes (now \"" +
           now + "\")";
  return "One file per track: a new file at each track its media player announces (now \"" + now +
         "\")";
}

void appRecordingCore::trackFileClosed(uint64_t pathID, uint64_t encodePID) {
  if (!m_bin.hasRecordingEntry(pathID, encodePID)) return;
  finishFileEntry(pathID, encodePID);
  m_host->recordBinChanged();
}

void appRecordingCore::trackFileOpened(uint64_t pathID, uint64_t encodePID) {
  auto pending = m_pendingTrackFiles.find(pathID);
  if (pending == m_pendingTrackFiles.end() || pending->second.empty()) return;
  std::unique_ptr<fileItem> entry = std::move(pending->second.front());
  pending->second.pop_front();
  entry->mEncodePID = encodePID;
  if (std::shared_ptr<appItem> item = pathIDNode(uint32_t(pathID)))
    item->m_outFile = entry->mFullFileName;
  m_bin.add(std::move(entry));
  m_host->recordBinChanged();
}

void appRecordingCore::trackFileJoined(uint64_t pathID) {
  // The encoder removed the track's empty file: its entry never shows.
  auto pending = m_pendingTrackFiles.find(pathID);
  if (pending != m_pendingTrackFiles.end() && !pending->second.empty()) pending->second.pop_front();
}

void appRecordingCore::dropPendingTrackFiles(uint64_t pathID) {
  m_firstTrackTags.erase(pathID);
  auto pending = m_pendingTrackFiles.find(pathID);
  if (pending == m_pendingTrackFiles.end()) return;
  for (const std::unique_ptr<fileItem>& entry : pending->second) {
    struct stat st {};
    if (lstat(entry->mFullFileName.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
      unlink(entry->mFullFileName.c_str());
  }
  m_pendingTrackFiles.erase(pending);
}
