/*
 * Holds a dictionary in memory between one read of its file at construction and explicit writes:
 * what addParam and delParam change is lost unless saveProfile runs afterwards.
 */
#include "MyProfile.h"

#include "Tool.h"

MyProfile& MyProfile::shareInstance() {
  // Function-local statics are initialised once, under the runtime's lock.
  static MyProfile instance;
  return instance;
}

MyProfile::MyProfile() : MyProfile(Tool::appSupportPath() + "/myProfile.arch") {}

MyProfile::MyProfile(std::string path) : m_profileName(std::move(path)) {
  auto stored = readPlistFile(m_profileName);
  if (stored && stored->isDict()) m_dicInfo = std::move(stored->dict());
}

bool MyProfile::addParam(const std::string& key, const PlistValue& value) {
  if (key.empty() || value.isNone()) return false;
  std::lock_guard<std::mutex> guard(m_lock);
  m_dicInfo[key] = value;
  return true;
}

bool MyProfile::delParam(const std::string& key) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_dicInfo.erase(key);
  return false;
}

PlistValue MyProfile::findValue(const std::string& key) const {
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_dicInfo.find(key);
  // The result is copied while the lock is still held, so a caller never refers into a dictionary
  // another thread may be changing.
  return it == m_dicInfo.end() ? PlistValue() : it->second;
}

std::vector<std::string> MyProfile::allKeys() const {
  std::lock_guard<std::mutex> guard(m_lock);
  std::vector<std::string> keys;
  keys.reserve(m_dicInfo.size());
  for (const auto& entry : m_dicInfo) keys.push_back(entry.first);
  return keys;
}

bool MyProfile::saveProfile() const {
  // Held during the whole write, so other operations wait for the disk.
  std::lock_guard<std::mutex> guard(m_lock);
  return writePlistFile(m_profileName, PlistValue(m_dicInfo));
}
