/*
 * Looks a probed format name up in a fixed list and derives the output format and file extension
 * from the entry found. Names are lower-cased, then renamed, then compared whole, so the
 * comma-joined MP4 name matches only as one string.
 */
#include "MyAudioType.h"

namespace {

constexpr const char* kMp4Family = "mov,mp4,m4a,3gp,3g2,mj2";

// Names this FFmpeg gives where the table has older ones.
constexpr struct {
  // With this row "matroska,webm" becomes "matroska", whose extension is then "mka".
  const char* current;
  const char* table;
} kFormatRenames[] = {
    {"matroska,webm", "matroska"},
};

}  // namespace

MyAudioType::MyAudioType()
    : m_vecFormat{"aac", "ac3", "aiff", "au", kMp4Family, "mp3", "matroska", "ogg"} {}

std::string MyAudioType::toLower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The result points into m_vecFormat, so it holds only while that vector is unchanged.
const std::string* MyAudioType::find(const char* formatName) const {
  if (!formatName || !*formatName) return nullptr;
  std::string name = toLower(formatName);
  for (const auto& rename : kFormatRenames)
    if (name == rename.current) name = rename.table;
  for (const std::string& entry : m_vecFormat)
    if (entry == name) return &entry;
  return nullptr;
}

std::string MyAudioType::format(const char* formatName, const char* extension) const {
  const std::string* entry = find(formatName);
  if (!entry) return "";
  // "M4R" gives "m4r"; "mp4" or a null extension gives "m4a".
  if (*entry == kMp4Family) return toLower(extension ? extension : "") == "m4r" ? "m4r" : "m4a";
  return *entry;
}

std::string MyAudioType::extName(const char* formatName, const char* extension) const {
  const std::string* entry = find(formatName);
  if (!entry) return "";
  if (*entry == kMp4Family) return format(formatName, extension);
  if (*entry == "matroska") return "mka";
  return *entry;
}
