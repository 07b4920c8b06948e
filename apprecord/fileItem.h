// One recorded file of the record bin: where it is, its running duration and
// size texts, and whether its encoder still writes it. Main thread only,
// except where the record bin's lock is taken around it.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

class fileItem {
 public:
  // folder: "/" when empty; name empty: the default name from the application
  // name, the creation time and the extension (recordingFileName).
  fileItem(const std::string& folder, const std::string& name, const std::string& extName,
           const std::string& appName, uint64_t pathID, std::time_t created = std::time(nullptr));

  std::string GetDefFileName() const;
  void setDefFileName() { mFileName = GetDefFileName(); }

  // Adds a pending interval to the duration when it is large enough; true when
  // the texts changed. Reports above two minutes are dropped.
  bool updateFileUIInfo();
  void getDuration() { mDuration = durationText(mDbDuration); }
  uint64_t getFileSize() const;
  void getFileSizeStr(uint64_t bytes) { mSize = sizeText(bytes); }
  void setFileSize(const std::string& text);
  const std::string& fileSize();

  // "HH:MM:SS" (three hour digits from 100 hours on).
  static std::string durationText(double seconds);
  // "G,MMM.KKKM", "M.KKKM" or "KK" + "K": the part after the point counts KiB (0-1023).
  static std::string sizeText(uint64_t bytes);
  // "%Y-%m-%d %H:%M:%S" in local time.
  static std::string dateText(std::time_t t);

  std::string mPath;
  std::string mFileName;
  std::string mFullFileName;
  std::string mExtName;
  std::string mDuration = "00:00:00";
  double mDbDuration = 0;
  double mDbInterval = 0;
  std::string mSize = "0K";
  std::string mDate;
  std::string mAppName;
  uint64_t mPathID = 0;
  uint64_t mEncodePID = 0;
  bool mRecording = false;
};
