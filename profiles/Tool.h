// Per-user folders, the small "profile" settings file, localized strings,
// folder checks and time texts. Class functions only; used on the main thread.
#pragma once

#include "PropertyList.h"

#include <cstdint>
#include <ctime>
#include <string>

class Tool {
 public:
  Tool() = delete;

  enum class FolderKind { ApplicationSupport, Music };

  // Directory of the running executable (from /proc/self/exe), unless one was
  // set with setExePath.
  static std::string exePath();
  // Makes `dir` the executable's directory for everything that looks beside
  // the executable (product files, media profiles, string tables); empty
  // returns to the real one. For tests and relocated installs.
  static void setExePath(const std::string& dir);

  // The verified product name, read afresh from the product files beside the
  // executable; empty when absent or not verified.
  static std::string getAppName();
  // The user's standard folder of that kind with the product name appended:
  // $XDG_DATA_HOME (default ~/.local/share) for application support, the XDG
  // music folder (default ~/Music) for music.
  static std::string getPath(FolderKind kind);
  static std::string appSupportPath() { return getPath(FolderKind::ApplicationSupport); }
  static std::string musicDefaultPath() { return getPath(FolderKind::Music); }
  // Creates the folder and its missing parents unless a directory exists.
  static bool construcPath(const std::string& path);
  static bool setAppSuppportPath() { return construcPath(appSupportPath()); }
  static bool setMusicDefaultPath() { return construcPath(musicDefaultPath()); }

  // "profile" in the application-support folder: a property-list dictionary
  // read and written on every call.
  static std::string GetProfileFileName();
  static void writeProfile(const std::string& key, const PlistValue& value);
  // The value of `key`, or a None value when the file or the key is missing.
  static PlistValue readProfile(const std::string& key);

  // The localized text of `key` in string table `table`; `fallback` when the
  // table has none, `key` itself when `fallback` is empty too.
  static std::string getString(const std::string& key, const std::string& fallback,
                               const std::string& table);

  // The text shown for a system message or button title: its entry in table
  // "Messages", whose keys are the texts as the code writes them (slips and
  // all, so that stored files and translations keep their keys); `key` itself
  // when the table has none.
  static std::string getMessage(const std::string& key);

  // True when `path` is an absolute path of an existing directory, or was
  // created (with `create`). Alerts the user about a path that is not
  // absolute and about a folder that cannot be created.
  static bool isFolderExist(const std::string& path, bool create);

  // Local date and time as 14 digits, YYYYMMDDhhmmss.
  static std::string dateStr(std::time_t date);
  // Milliseconds as "hh:mm:ss.mmm" (hours unpadded beyond 99 or below 0).
  static std::string timeToStr(int64_t milliseconds);
  // "h:mm:ss.mmm" to milliseconds; fields after a missing separator count 0.
  static int64_t strToTime(const std::string& text);
};
