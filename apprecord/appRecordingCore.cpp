/*
 * Owns the application list and the pipeline behind it, and ties their lifetimes together. The
 * main thread looks items up in m_items, while engine threads use the recorder's table, so items
 * with a path are bound there whether they are added before or after createPipeline. The buffer
 * manager is built before the recorder that points to it and released after it.
 */
#include "appRecordingCore.h"

#include "JxAudioEngine.h"
#include "ProcessList.h"
#include "bufferManager.h"
#include "engineService.h"

#include <algorithm>
#include <cstdio>

namespace {

std::vector<pid_t> engineProcessesOf(uint64_t pathID) {
  std::vector<pid_t> pids(64);
  const int n =
      JxAudioRecordItemApp_GetRecordProcessIDs(uint32_t(pathID), pids.data(), int(pids.size()));
  // The result is forced into the array's range: -1 gives an empty list, and 70 gives 64 entries.
  pids.resize(size_t(std::clamp(n, 0, int(pids.size()))));
  return pids;
}

bool engineStreamTitleOf(uint64_t pathID, playerTrack& track, uint64_t& changedAt) {
  char title[trackFile::kMaxTextLength + 1] = {};
  char artist[trackFile::kMaxTextLength + 1] = {};
  if (JxAudioRecordItemApp_GetStreamTitle(uint32_t(pathID), title, sizeof title, artist,
                                          sizeof artist, &changedAt) != 0)
    return false;
  // Replaced whole, so nothing of an earlier track lingers; on failure the caller's track is left
  // alone.
  track = playerTrack{};
  track.title = title;
  track.artist = artist;
  return true;
}

}  // namespace

appRecordingCore::appRecordingCore(appRecordingHost* host)
    : m_host(host),
      m_tracks(
          trackWatch::Hooks{engineProcessesOf, earmark::parentProcessID, engineStreamTitleOf}) {}

appRecordingCore::~appRecordingCore() { release(); }

// ---- The application list --------------------------------------------------------

void appRecordingCore::addItem(std::shared_ptr<appItem> item) {
  // Binding comes before the move, which leaves item null. Path 0 means no path yet; bindPath adds
  // it later.
  if (item->m_pathID) bindPath(uint32_t(item->m_pathID), item);
  m_items.push_back(std::move(item));
}

void appRecordingCore::removeItem(const std::shared_ptr<appItem>& item) {
  // Unbound by item and not by ID, which drops every path leading to it. An engine thread that
  // already found the item keeps it alive through its own pointer.
  if (m_recorder) m_recorder->items().unbind(item.get());
  auto it = std::find(m_items.begin(), m_items.end(), item);
  if (it != m_items.end()) m_items.erase(it);
}

std::shared_ptr<appItem> appRecordingCore::pathIDNode(uint32_t pathID) const {
  // For 0x80000001 this is 0xFFFFFFFF80000001, so an item matches whether its ID was stored
  // widened with or without the sign.
  const uint64_t wanted = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(pathID)));
  for (const auto& item : m_items)
    if (item->m_pathID == wanted || item->m_pathID == pathID) return item;
  return nullptr;
}

void appRecordingCore::bindPath(uint32_t pathID, const std::shared_ptr<appItem>& item) {
  if (m_recorder) m_recorder->items().bind(pathID, item);
}

int appRecordingCore::recordingCount() const {
  int count = 0;
  for (const auto& item : m_items)
    if (item->m_itemStatus == kStatusRecording || item->m_itemStatus == kStatusPaused) ++count;
  return count;
}

int appRecordingCore::liveRecordingCount() const {
  const int encoders = m_recorder ? int(m_recorder->active().encodeCount()) : 0;
  // The larger and not the sum, as a running recording usually appears in both: 2 recordings with
  // 3 encoders, one still finishing, give 3.
  return std::max(recordingCount(), encoders);
}

void appRecordingCore::loadFormats() {
  m_formats.clear();
  zq_load_format_table(m_formats, zq_profile_use::app_recording);
}

// ---- The pipeline ------------------------------------------------------------------

void appRecordingCore::createPipeline() {
  createPipeline(static_cast<unsigned char*>(JxAudioEncodItemApp_GetUserShareMemoryIPCGlobalPtr()));
}

void appRecordingCore::createPipeline(unsigned char* region) {
  m_buffers = std::make_unique<bufferManager>(region);
  // A failed start is only reported; the set-up carries on.
  if (!m_buffers->startSendThread())
    std::fprintf(stderr, "earmark: the send thread did not start\n");
  appRecordingHost* host = m_host;
  m_recorder = std::make_unique<appRecorder>(
      m_buffers.get(), this,
      [host](std::function<void()> call) { host->postToMainThread(std::move(call)); });
  // Items added earlier could not be bound, as there was no recorder yet.
  for (const auto& item : m_items)
    if (item->m_pathID) m_recorder->items().bind(uint32_t(item->m_pathID), item);
}

void appRecordingCore::connectCallbacks() { connectEngineCallbacks(m_recorder.get()); }

void appRecordingCore::startThreads() {
  if (m_recorder) m_recorder->startThreads();
}

void appRecordingCore::flushPath(uint64_t pathID) {
  if (m_buffers) m_buffers->flushPath(pathID);
}

void appRecordingCore::release() {
  // Disconnected first, so the engine no longer calls into a recorder about to be freed; another
  // core's connection is left in place.
  if (m_recorder && connectedRecorder() == m_recorder.get()) connectEngineCallbacks(nullptr);
  // Its destructor joins the threads that use the buffer manager, so it must go first. A second
  // release finds both pointers null and does no harm.
  m_recorder.reset();
  m_buffers.reset();
  m_formats.clear();
}
