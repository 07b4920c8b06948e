#include "recordBin.h"

#include <utility>

void recordBin::add(std::unique_ptr<fileItem> entry) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_entries.push_back(std::move(entry));
}

std::vector<fileItem> recordBin::entries() {
  std::lock_guard<std::mutex> guard(m_lock);
  std::vector<fileItem> copy;
  copy.reserve(m_entries.size());
  for (const auto& entry : m_entries) copy.push_back(*entry);
  return copy;
}

std::string recordBin::fullFileName(int row) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (row < 0 || row >= int(m_entries.size())) return "";
  return m_entries[size_t(row)]->mFullFileName;
}

bool recordBin::moveUp(const std::vector<int>& rows) {
  if (rows.empty() || rows.front() <= 0) return false;
  std::lock_guard<std::mutex> guard(m_lock);
  for (int row : rows)
    if (row < int(m_entries.size())) std::swap(m_entries[size_t(row)], m_entries[size_t(row - 1)]);
  return true;
}

bool recordBin::moveDown(const std::vector<int>& rows) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (rows.empty() || rows.front() < 0 || rows.back() + 1 >= int(m_entries.size())) return false;
  for (int row : rows) std::swap(m_entries[size_t(row)], m_entries[size_t(row + 1)]);
  return true;
}

std::string recordBin::removeUnlessRecording(const std::vector<int>& rows) {
  std::lock_guard<std::mutex> guard(m_lock);
  for (int row : rows)
    if (row >= 0 && row < int(m_entries.size()) && m_entries[size_t(row)]->mRecording)
      return m_entries[size_t(row)]->mFileName;
  for (auto it = rows.rbegin(); it != rows.rend(); ++it)
    if (*it >= 0 && *it < int(m_entries.size())) m_entries.erase(m_entries.begin() + *it);
  return "";
}

void recordBin::encoderOpened(uint64_t pathID, uint64_t encodePID) {
  std::lock_guard<std::mutex> guard(m_lock);
  for (auto& entry : m_entries) {
    if (entry->mPathID == pathID && entry->mRecording && entry->mEncodePID == 0) {
      entry->mEncodePID = encodePID;
      return;
    }
  }
}

bool recordBin::hasRecordingEntry(uint64_t pathID, uint64_t encodePID) {
  std::lock_guard<std::mutex> guard(m_lock);
  for (const auto& entry : m_entries)
    if (entry->mRecording && entry->mPathID == pathID &&
        (entry->mEncodePID == encodePID || entry->mEncodePID == 0))
      return true;
  return false;
}

std::string recordBin::fileNameOf(uint64_t pathID, uint64_t encodePID) {
  std::lock_guard<std::mutex> guard(m_lock);
  std::string file;
  for (const auto& entry : m_entries)
    if (entry->mPathID == pathID && (entry->mEncodePID == encodePID || entry->mEncodePID == 0))
      file = entry->mFileName;
  return file;
}

std::string recordBin::finish(uint64_t pathID, uint64_t encodePID, double lastInterval,
                              std::string* fullFileName) {
  std::lock_guard<std::mutex> guard(m_lock);
  for (auto& entry : m_entries) {
    if (!entry->mRecording || entry->mPathID != pathID ||
        (entry->mEncodePID != encodePID && entry->mEncodePID != 0))
      continue;
    if (lastInterval >= 1e-16) entry->mDbInterval += lastInterval;
    entry->mDbDuration += entry->mDbInterval;
    entry->mDbInterval = 0;
    entry->getDuration();
    entry->getFileSizeStr(entry->getFileSize());
    entry->mRecording = false;
    entry->mPathID = 0;
    entry->mEncodePID = 0;
    if (fullFileName) *fullFileName = entry->mFullFileName;
    return entry->mFileName;
  }
  return "";
}

bool recordBin::setDecodedDuration(const std::string& fullFileName, double seconds) {
  std::lock_guard<std::mutex> guard(m_lock);
  for (auto& entry : m_entries) {
    if (entry->mRecording || entry->mFullFileName != fullFileName) continue;
    const std::string duration = entry->mDuration, size = entry->mSize;
    entry->mDbDuration = seconds;
    entry->mDbInterval = 0;
    entry->getDuration();
    entry->getFileSizeStr(entry->getFileSize());
    return entry->mDuration != duration || entry->mSize != size;
  }
  return false;
}

bool recordBin::addIntervals(const intervalSet::Group& group) {
  std::lock_guard<std::mutex> guard(m_lock);
  bool changed = false;
  for (const encodeInterval& report : group) {
    for (auto& entry : m_entries) {
      if (!entry->mRecording || entry->mPathID != report.mPathID) continue;
      entry->mDbInterval += report.mInterval;
      changed = entry->updateFileUIInfo() || changed;
      break;
    }
  }
  return changed;
}
