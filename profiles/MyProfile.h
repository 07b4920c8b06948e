// A process-wide key/value store kept in "myProfile.arch" (a property-list
// dictionary) in the application-support folder. Loaded once at first use;
// written only by saveProfile. Every operation takes the store's lock, so it
// may be used from any thread.
#pragma once

#include "PropertyList.h"

#include <mutex>
#include <string>
#include <vector>

class MyProfile {
 public:
  // The single store, created on first use.
  static MyProfile& shareInstance();

  // Loads the store from `path` when that file exists and reads as a
  // dictionary; starts empty otherwise.
  explicit MyProfile(std::string path);
  // The store of appSupportPath() + "/myProfile.arch".
  MyProfile();

  // False when the key is empty or the value is None; else stores the pair.
  bool addParam(const std::string& key, const PlistValue& value);
  // Removes the key when present; always returns false.
  bool delParam(const std::string& key);
  // The value of key, or a None value.
  PlistValue findValue(const std::string& key) const;
  std::vector<std::string> allKeys() const;
  // Writes the store atomically; false when the write failed.
  bool saveProfile() const;

  const std::string& fileName() const { return m_profileName; }

 private:
  mutable std::mutex m_lock;
  PlistValue::Dict m_dicInfo;
  std::string m_profileName;
};
