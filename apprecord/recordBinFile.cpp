/*
 * Turns bin entries into property list values and back. Writing encodes each entry as given, while
 * reading trusts the list only for path, application, date and duration, and checks each file on
 * disk before an entry is rebuilt. Entries that fail are dropped one by one, without giving up the
 * rest.
 */
#include "recordBinFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <set>

PlistValue encodeBinEntry(const fileItem& entry) {
  PlistValue::Dict dict;
  dict[recordBinKeys::kFile] = PlistValue(entry.mFullFileName);
  dict[recordBinKeys::kApplication] = PlistValue(entry.mAppName);
  dict[recordBinKeys::kDate] = PlistValue(entry.mDate);
  // An entry still recording is stored with what it has so far.
  dict[recordBinKeys::kDuration] = PlistValue(entry.mDbDuration + entry.mDbInterval);
  return PlistValue(std::move(dict));
}

std::unique_ptr<fileItem> decodeBinEntry(const PlistValue& value) {
  if (!value.isDict()) return nullptr;
  const std::string file = value[recordBinKeys::kFile].toString();
  const size_t slash = file.rfind('/');
  // The empty test comes first because front() needs a character. Relative paths and paths ending
  // in a slash name no usable file and are refused.
  if (file.empty() || file.front() != '/' || slash + 1 == file.size()) return nullptr;
  struct stat st {};
  // stat() follows symbolic links, so a link to a regular file is accepted.
  if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;

  const std::string name = file.substr(slash + 1);
  const size_t dot = name.rfind('.');
  // For "/music/take.1.mp3" the folder is "/music", the name "take.1.mp3" and the extension "mp3".
  // A name without a dot gets an empty extension, and a file directly under the root keeps "/" as
  // its folder.
  const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  auto entry =
      std::make_unique<fileItem>(slash == 0 ? "/" : file.substr(0, slash), name, ext,
                                 value[recordBinKeys::kApplication].toString(), 0, st.st_mtime);
  const std::string date = value[recordBinKeys::kDate].toString();
  if (!date.empty()) entry->mDate = date;
  const double duration = value[recordBinKeys::kDuration].toReal();
  entry->mDbDuration = duration > 0 ? duration : 0;  // NaN and negatives count as unknown
  entry->getDuration();
  entry->getFileSizeStr(uint64_t(st.st_size));
  return entry;
}

std::vector<std::unique_ptr<fileItem>> readRecordBinFile(const std::string& path) {
  std::vector<std::unique_ptr<fileItem>> entries;
  std::optional<PlistValue> stored = readPlistFile(path);  // keeps a damaged file aside
  if (!stored) return entries;
  if (!stored->isArray()) {
    // A property list, but no bin: kept like a damaged one before the bin replaces it.
    keepUnreadable(path);
    return entries;
  }
  // Paths are noted only after decoding succeeds, and the first listing of a path decides its
  // place.
  std::set<std::string> files;  // a file listed twice comes back once
  for (const PlistValue& value : stored->array())
    if (std::unique_ptr<fileItem> entry = decodeBinEntry(value))
      if (files.insert(entry->mFullFileName).second) entries.push_back(std::move(entry));
  return entries;
}

bool writeRecordBinFile(const std::string& path, const std::vector<fileItem>& entries) {
  // A file that is already absent counts as success, since that is the state wanted.
  if (entries.empty()) return std::remove(path.c_str()) == 0 || errno == ENOENT;
  PlistValue::Array stored;
  stored.reserve(entries.size());
  for (const fileItem& entry : entries) stored.push_back(encodeBinEntry(entry));
  return writePlistFile(path, PlistValue(std::move(stored)));
}
