/*
 * Keeps the list of recordings in row order and mirrors it to disk. Methods that change rows do so
 * under m_lock in an inner block and call save() after it, because save() copies the list through
 * entries(), which takes the same non-recursive mutex again. A recording entry is found by its
 * path and encoder IDs: encoderOpened() ties it to an encoder, addIntervals() lengthens it, and
 * finish() clears both IDs so that later events of the path pass it by. Until restore() sets
 * m_file, saving writes nothing.
 */
#include "recordBin.h"

#include "recordBinFile.h"

#include <algorithm>
#include <utility>

void recordBin::add(std::unique_ptr<fileItem> entry) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_entries.push_back(std::move(entry));
  }
  save();
}

// Copies each fileItem, so the caller reads and save() writes to disk without holding the lock.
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

// Relies on ascending rows: the front one is the smallest, so testing it alone covers row 0 and
// negatives. With entries A B C and rows 1 and 2, the swaps give B A C, then B C A. Rows past the
// end are skipped.
bool recordBin::moveUp(const std::vector<int>& rows) {
  if (rows.empty() || rows.front() <= 0) return false;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    for (int row : rows)
      if (row < int(m_entries.size()))
        std::swap(m_entries[size_t(row)], m_entries[size_t(row - 1)]);
  }
  save();
  return true;
}

bool recordBin::moveDown(const std::vector<int>& rows) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // The size is needed here, so the test runs under the lock. With three entries a last row of 2
    // gives 3 >= 3, and nothing moves.
    if (rows.empty() || rows.front() < 0 || rows.back() + 1 >= int(m_entries.size())) return false;
    // The lowest row first: a block moves down whole.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
      std::swap(m_entries[size_t(*it)], m_entries[size_t(*it + 1)]);
  }
  save();
  return true;
}

// Rows are turned into file names before anything is erased, as erasing shifts the row numbers.
// Each of the three calls takes the lock by itself, and removeFiles() tests mRecording again at
// the moment of removal.
std::string recordBin::removeUnlessRecording(const std::vector<int>& rows) {
  const std::string recording = recordingAmong(rows);
  if (!recording.empty()) return recording;
  removeFiles(fullFileNames(rows));
  return "";
}

std::string recordBin::recordingAmong(const std::vector<int>& rows) {
  std::lock_guard<std::mutex> guard(m_lock);
  for (int row : rows)
    if (row >= 0 && row < int(m_entries.size()) && m_entries[size_t(row)]->mRecording)
      return m_entries[size_t(row)]->mFileName;
  return "";
}

std::vector<std::string> recordBin::fullFileNames(const std::vector<int>& rows) {
  std::lock_guard<std::mutex> guard(m_lock);
  std::vector<std::string> files;
  for (int row : rows)
    if (row >= 0 && row < int(m_entries.size()))
      files.push_back(m_entries[size_t(row)]->mFullFileName);
  return files;
}

// Goes by path, not row: every entry with a listed path that is not recording leaves, and the
// others keep their order.
int recordBin::removeFiles(const std::vector<std::string>& fullFileNames) {
  size_t removed = 0;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    const size_t before = m_entries.size();
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                   [&](const std::unique_ptr<fileItem>& entry) {
                                     return !entry->mRecording &&
                                            std::find(fullFileNames.begin(), fullFileNames.end(),
                                                      entry->mFullFileName) != fullFileNames.end();
                                   }),
                    m_entries.end());
    removed = before - m_entries.size();
  }
  if (removed > 0) save();
  return int(removed);
}

// The stored entries are read and checked against the disk before the lock is taken, so file
// access does not hold up other users of the list.
void recordBin::restore(const std::string& file) {
  std::vector<std::unique_ptr<fileItem>> stored = readRecordBinFile(file);
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // Entries of this run (none at start-up) stay after those of the last one.
    m_entries.insert(m_entries.begin(), std::make_move_iterator(stored.begin()),
                     std::make_move_iterator(stored.end()));
  }
  m_file = file;
  // The file now matches the bin: gone files leave it, a damaged one is replaced.
  save();
}

bool recordBin::save() {
  if (m_file.empty()) return false;
  return writeRecordBinFile(m_file, entries());
}

// An encoder ID of 0 marks an entry still waiting. If two entries of one path wait, the first
// opening goes to the upper one and the next opening to the lower one.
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

// The scan does not stop at a match, so the last matching entry names the file.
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
  std::string finished;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto& entry : m_entries) {
      if (!entry->mRecording || entry->mPathID != pathID ||
          (entry->mEncodePID != encodePID && entry->mEncodePID != 0))
        continue;
      // A negligible or NaN interval fails this comparison and is dropped. With 10 s of duration,
      // 1.5 s pending and a last interval of 0.5 s, the pending time becomes 2 s and the duration
      // 12 s.
      if (lastInterval >= 1e-16) entry->mDbInterval += lastInterval;
      entry->mDbDuration += entry->mDbInterval;
      entry->mDbInterval = 0;
      entry->getDuration();
      entry->getFileSizeStr(entry->getFileSize());
      entry->mRecording = false;
      entry->mPathID = 0;
      entry->mEncodePID = 0;
      finished = entry->mFileName;
      if (fullFileName) *fullFileName = entry->mFullFileName;
      break;
    }
  }
  // The finished recording is stored with its whole length.
  if (!finished.empty()) save();
  return finished;
}

bool recordBin::setDecodedDuration(const std::string& fullFileName, double seconds) {
  bool changed = false;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto& entry : m_entries) {
      if (entry->mRecording || entry->mFullFileName != fullFileName) continue;
      // The old texts are kept to compare with those after the refresh, so an unchanged row causes
      // neither a redraw nor a write.
      const std::string duration = entry->mDuration, size = entry->mSize;
      entry->mDbDuration = seconds;
      // Stored durations are the sum of both fields, so pending time left here would count on top
      // of the decoded length.
      entry->mDbInterval = 0;
      entry->getDuration();
      entry->getFileSizeStr(entry->getFileSize());
      changed = entry->mDuration != duration || entry->mSize != size;
      break;
    }
  }
  // The stored bin keeps the decoded length too.
  if (changed) save();
  return changed;
}

// Lengths grow in memory only; they reach the disk with the next save().
bool recordBin::addIntervals(const intervalSet::Group& group) {
  std::lock_guard<std::mutex> guard(m_lock);
  bool changed = false;
  for (const encodeInterval& report : group) {
    for (auto& entry : m_entries) {
      if (!entry->mRecording || entry->mPathID != report.mPathID) continue;
      entry->mDbInterval += report.mInterval;
      // The update stands before the || so that it runs for each matched report, even once changed
      // is true.
      changed = entry->updateFileUIInfo() || changed;
      break;
    }
  }
  return changed;
}
