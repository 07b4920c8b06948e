/*
 * Holds one row's state and carries it between its live fields, the dictionary saved in the list
 * file and the record-bin entry of a recording that starts. encodeWithCoder and initWithCoder
 * mirror each other key by key, so a change to one needs the same change in the other.
 * createFileItem fills the output path through setOutFileName, and canEncode hands out the encoder
 * launch under m_lock.
 */
#include "appItem.h"

#include "Tool.h"
#include "appStatusRules.h"
#include "fileItem.h"
#include "outputFile.h"

#include <algorithm>

appItem::appItem(const std::string& bundlePath, const std::string& format, const std::string& guid)
    : m_bundlePath(bundlePath),
      m_status(itemStatusText("UnLoaded")),
      m_itemFormat(format),
      m_strGuid(guid) {}

void appItem::handleItemStatusEx(int status, const std::optional<std::string>& text) {
  m_itemStatus = status;
  m_bShowPlay = status >= kStatusUnloaded && status <= kStatusStopped;
  m_bEnableStop = status == kStatusPaused;
  // Without a text the row keeps the one it had; an empty string does replace it.
  if (text) m_status = *text;
}

void appItem::setOutFileName(const std::string& folder, const std::string& name, std::time_t now) {
  const std::string file =
      name.empty() ? recordingFileName(m_name, fileItem::dateText(now), m_strExtName) : name;
  // Both "/rec" and "/rec/" give "/rec/a.mp3", and an empty folder leaves the bare name. The empty
  // test must come first, because back() on an empty string is undefined.
  m_outFile = folder.empty() || folder.back() == '/' ? folder + file : folder + "/" + file;
}

std::unique_ptr<appItem> appItem::otherApplications(const std::string& format,
                                                    const std::string& guid) {
  auto item = std::make_unique<appItem>("", format, guid);
  item->m_bOtherApps = true;
  item->m_name = Tool::getString("OtherApplications", "All other applications", "Status");
  return item;
}

PlistValue appItem::encodeWithCoder() const {
  PlistValue::Dict dict;
  // The mark and the path exclude each other, and the reader needs one of them to accept the
  // entry.
  if (m_bOtherApps)
    dict[appItemKeys::kOtherApps] = PlistValue(true);
  else
    dict[appItemKeys::kBundlePath] = PlistValue(m_bundlePath);
  dict[appItemKeys::kFormat] = PlistValue(m_itemFormat);
  dict[appItemKeys::kGuid] = PlistValue(m_strGuid);
  dict[appItemKeys::kMute] = PlistValue(m_bMuteRecord);
  dict[appItemKeys::kRemoveSilence] = PlistValue(m_bDeleteBackVoice);
  dict[appItemKeys::kMixAll] = PlistValue(m_bMixAll);
  if (m_bOneFilePerTrack) dict[appItemKeys::kOneFilePerTrack] = PlistValue(true);
  if (m_lastSeconds > 0) dict[appItemKeys::kLastSeconds] = PlistValue(int64_t(m_lastSeconds));
  return PlistValue(std::move(dict));
}

std::unique_ptr<appItem> appItem::initWithCoder(const PlistValue& dict) {
  if (!dict.isDict()) return nullptr;
  const std::string path = dict[appItemKeys::kBundlePath].toString();
  const bool others = dict[appItemKeys::kOtherApps].toBool();
  // If an entry carries both, the mark wins and its path is ignored.
  if (path.empty() && !others) return nullptr;
  auto item = others ? otherApplications(dict[appItemKeys::kFormat].toString(),
                                         dict[appItemKeys::kGuid].toString())
                     : std::make_unique<appItem>(path, dict[appItemKeys::kFormat].toString(),
                                                 dict[appItemKeys::kGuid].toString());
  item->m_bMuteRecord = dict[appItemKeys::kMute].toBool();
  item->m_bDeleteBackVoice = dict[appItemKeys::kRemoveSilence].toBool();
  item->m_bMixAll = dict[appItemKeys::kMixAll].toBool();
  item->m_bOneFilePerTrack = dict[appItemKeys::kOneFilePerTrack].toBool();
  const int64_t last = dict[appItemKeys::kLastSeconds].toInteger(0);
  // Clamping comes before narrowing: -5 becomes 0 and 90 becomes 30, whereas a direct cast would
  // turn -5 into 4294967291.
  item->m_lastSeconds = uint32_t(std::clamp<int64_t>(last, 0, kMaxLastSeconds));
  return item;
}

std::unique_ptr<fileItem> createFileItem(appItem& item, const std::string& extName,
                                         const std::string& folder, std::time_t now) {
  // The extension must be set first, since setOutFileName builds the generated name from it.
  item.m_strExtName = extName;
  item.setOutFileName(folder, "", now);
  const size_t slash = item.m_outFile.rfind('/');
  // Takes the folder back out of the joined path: "/rec/a.mp3" gives "/rec", a bare name gives an
  // empty folder.
  const std::string outFolder =
      slash == std::string::npos ? std::string() : item.m_outFile.substr(0, slash);
  auto entry = std::make_unique<fileItem>(outFolder, "", extName, item.m_name, item.m_pathID, now);
  entry->mRecording = true;
  return entry;
}

bool canEncode(appItem& item) {
  // Test and claim share one lock, so of two threads asking at once only one gets true. Setting
  // the status back to kEncoderNone releases the claim.
  std::lock_guard<std::mutex> guard(item.m_lock);
  if (item.m_encoderStatus != kEncoderNone) return false;
  item.m_encoderStatus = kEncoderClaimed;
  return true;
}
