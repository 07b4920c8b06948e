// The record bin's entries: the files recorded from applications, in the
// order the user sees them, kept across runs in a file of their own once
// restore() named it. The main thread changes the list; the lock makes every
// access whole, as the buttons, the encoder events and the copies for display
// run between each other.
#pragma once

#include "fileItem.h"
#include "intervalSet.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class recordBin {
 public:
  void add(std::unique_ptr<fileItem> entry);
  // A copy of the entries, for display and tests.
  std::vector<fileItem> entries();
  // The row's file; empty when there is no such row.
  std::string fullFileName(int row);

  // `rows` ascending. Each selected row is exchanged with its neighbour, the
  // one nearest that neighbour first, so a block of rows moves whole and keeps
  // its order: every selected entry ends one row up (down). False (nothing
  // moved) without rows or when the first (last) row is among them.
  bool moveUp(const std::vector<int>& rows);
  bool moveDown(const std::vector<int>& rows);
  // Removes the rows (the files stay on disk) unless one of them is still
  // recording: then nothing is removed and that entry's file name is returned.
  std::string removeUnlessRecording(const std::vector<int>& rows);
  // The file name of the first of the rows that is still recording; empty when none is.
  std::string recordingAmong(const std::vector<int>& rows);
  // The full file names of the rows that exist, in the rows' order.
  std::vector<std::string> fullFileNames(const std::vector<int>& rows);
  // Removes the entries of these files that are not recording; how many went.
  int removeFiles(const std::vector<std::string>& fullFileNames);

  // The entries stored in `file` by an earlier run join the bin (those whose
  // file is gone are left out), and from now on the list is written there
  // after every change of its rows: an entry added, finished, moved or
  // removed. A missing file is an empty bin; a damaged one is kept aside
  // (recordBinFile.h).
  void restore(const std::string& file);
  // Writes the entries as they are now, those still recording with what they
  // have so far; false on failure or before restore.
  bool save();

  // The first recording entry of the path that waits for its encoder gets it.
  void encoderOpened(uint64_t pathID, uint64_t encodePID);
  // A recording entry of the path written by the encoder, or still waiting for one.
  bool hasRecordingEntry(uint64_t pathID, uint64_t encodePID);
  // The name of the file the encoder writes (or waits to write); empty if none.
  std::string fileNameOf(uint64_t pathID, uint64_t encodePID);
  // Ends the entry: its last interval (when large enough) joins the duration,
  // the size is read from disk. Its file name; empty when there is no entry.
  // `fullFileName`, when given, receives the entry's file path.
  std::string finish(uint64_t pathID, uint64_t encodePID, double lastInterval,
                     std::string* fullFileName = nullptr);
  // A finished entry of the file takes the file's decoded length and its size
  // on disk; true when a shown text changed.
  bool setDecodedDuration(const std::string& fullFileName, double seconds);
  // Each report goes to the first recording entry of its path; true when a
  // shown text changed.
  bool addIntervals(const intervalSet::Group& group);

 private:
  std::mutex m_lock;
  std::vector<std::unique_ptr<fileItem>> m_entries;
  // Where the list is kept; empty: nowhere (the list was not restored).
  std::string m_file;
};
