// The record bin on disk: its entries as a property list, an array with one
// dictionary per file, in the bin's order. Only finished facts are stored
// (where the file is, what it was recorded from, when, how long); an entry
// read back is not recording and takes its size from the file itself.
//
// The file is read under the settings files' rules: a regular file, at most
// kPlistMaxFileSize bytes; one that cannot be read as a bin is kept as
// "<file>.unreadable" and the bin starts empty. A missing file is an empty
// bin (the bin of a run that kept none).
#pragma once

#include "PropertyList.h"
#include "fileItem.h"

#include <memory>
#include <string>
#include <vector>

namespace recordBinKeys {
inline constexpr char kFile[] = "file";  // the full path; an entry without one is skipped
inline constexpr char kApplication[] = "application";  // what it was recorded from; may be empty
inline constexpr char kDate[] = "date";          // the date text shown; absent: the file's time
inline constexpr char kDuration[] = "duration";  // seconds; absent: 0
}  // namespace recordBinKeys

PlistValue encodeBinEntry(const fileItem& entry);
// Null when the value is no entry, or its file no longer exists as a regular file.
std::unique_ptr<fileItem> decodeBinEntry(const PlistValue& value);

// The stored entries whose files are still there.
std::vector<std::unique_ptr<fileItem>> readRecordBinFile(const std::string& path);
// An empty bin removes the file, so that its absence keeps meaning an empty bin.
bool writeRecordBinFile(const std::string& path, const std::vector<fileItem>& entries);
