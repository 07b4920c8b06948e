/*
 * Names a recording's file and claims that name on disk. recordingFileName supplies the default
 * name, and reserveOutputFile creates the file, numbering it if needed, then writes the result
 * back.
 */
#include "outputFile.h"

#include "appItem.h"
#include "fileItem.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

std::string recordingFileName(const std::string& appName, const std::string& date,
                              const std::string& ext) {
  std::string app = appName;
  while (!app.empty() && app.back() == '/') app.pop_back();
  const size_t slash = app.rfind('/');
  if (slash != std::string::npos) app = app.substr(slash + 1);
  std::string stamp = date;
  for (char& c : stamp)
    if (c == ':') c = '-';
  return app + " " + stamp + "." + ext;
}

std::string reserveOutputFile(appItem& item, fileItem& entry) {
  // Requires a name ending in "." and mExtName: "Song.mp3" loses 3 + 1 characters, leaving "Song"
  // for "Song-2.mp3".
  const std::string stem =
      entry.mFileName.substr(0, entry.mFileName.size() - entry.mExtName.size() - 1);
  for (int n = 1; n < 1000; ++n) {
    const std::string name =
        n == 1 ? entry.mFileName : stem + "-" + std::to_string(n) + "." + entry.mExtName;
    const std::string full = entry.mPath == "/" ? "/" + name : entry.mPath + "/" + name;
    // O_EXCL makes the existence check and the creation one step, so two recordings cannot claim
    // the same name.
    const int fd = open(full.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      // Another number helps only against a taken name; other errors end the search.
      if (errno == EEXIST) continue;
      return "";
    }
    close(fd);
    entry.mFileName = name;
    entry.mFullFileName = full;
    item.m_outFile = full;
    return full;
  }
  return "";
}
