/*
 * Keeps a recorded file's names and its display texts for duration and size. Progress collects in
 * mDbInterval until updateFileUIInfo moves it into mDbDuration and rebuilds both texts, reading
 * the size from disk. The static helpers do the formatting, and dateText supplies the stamp used
 * in default file names.
 */
#include "fileItem.h"

#include "outputFile.h"

#include <strings.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>

fileItem::fileItem(const std::string& folder, const std::string& name, const std::string& extName,
                   const std::string& appName, uint64_t pathID, std::time_t created)
    : mPath(folder.empty() ? "/" : folder),
      mExtName(extName),
      mDate(dateText(created)),
      mAppName(appName),
      mPathID(pathID) {
  // The default name is built from mAppName, mDate and mExtName, which the initializer list has
  // already set.
  if (name.empty())
    setDefFileName();
  else
    mFileName = name;
  mFullFileName =
      folder.empty() || folder.back() == '/' ? folder + mFileName : folder + "/" + mFileName;
}

std::string fileItem::GetDefFileName() const {
  return recordingFileName(mAppName, mDate, mExtName);
}

bool fileItem::updateFileUIInfo() {
  // NaN fails this comparison and reaches the next test, where it refreshes the texts without
  // being added. Exactly 120 is still added; 121 is discarded.
  if (mDbInterval > 120) {
    mDbInterval = 0;
    return false;
  }
  // An interval of 0.02 or less stays pending in mDbInterval and is not lost.
  if (std::fabs(mDbInterval) > 0.02 || std::isnan(mDbInterval)) {
    if (!std::isnan(mDbInterval)) mDbDuration += mDbInterval;
    mDbInterval = 0;
    getDuration();
    getFileSizeStr(getFileSize());
    return true;
  }
  return false;
}

uint64_t fileItem::getFileSize() const {
  struct stat st {};
  if (stat(mFullFileName.c_str(), &st) != 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

void fileItem::setFileSize(const std::string& text) {
  if (strcasecmp(text.c_str(), mSize.c_str()) != 0) mSize = text;
}

// Reading the size also consumes the pending interval, so this call can change the duration as
// well.
const std::string& fileItem::fileSize() {
  updateFileUIInfo();
  return mSize;
}

std::string fileItem::durationText(double seconds) {
  // Fractions are cut, not rounded: 3725.9 becomes 3725 seconds and shows as 01:02:05.
  const int64_t s = static_cast<int64_t>(seconds);
  const int64_t m = s / 60, h = m / 60;
  char text[48];
  std::snprintf(text, sizeof text, h < 100 ? "%02d:%02d:%02d" : "%3d:%02d:%02d", int(h),
                int(m % 60), int(s % 60));
  return text;
}

std::string fileItem::sizeText(uint64_t n) {
  // Splits the count into GiB, MiB and KiB by shifts: 5767168 bytes give m = 5 and k = 512, shown
  // as "5.512M", which means 5.5 MiB. Below 1 KiB the text is "0K".
  const int32_t g = static_cast<int32_t>(static_cast<uint32_t>(n >> 30));
  const int m = static_cast<int>((n >> 20) & 1023), k = static_cast<int>((n >> 10) & 1023);
  char text[48];
  if (g > 0)
    std::snprintf(text, sizeof text, "%d,%03d.%03dM", g, m, k);
  else if (m != 0)
    std::snprintf(text, sizeof text, "%d.%03dM", m, k);
  else
    std::snprintf(text, sizeof text, "%dK", k);
  return text;
}

std::string fileItem::dateText(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}
