/*
 * Reads and writes the application list as a property-list array. load records in m_state how the
 * read went, and save consults that with m_userRemoved to decide whether an empty list may delete
 * the file.
 */
#include "appListFile.h"

#include "PropertyList.h"

#include <filesystem>

std::vector<std::unique_ptr<appItem>> appListFile::load(const std::string& path) {
  m_path = path;
  m_userRemoved = false;
  std::vector<std::unique_ptr<appItem>> items;
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link counts as present and not as Missing.
  if (!std::filesystem::exists(std::filesystem::symlink_status(m_path, ec))) {
    m_state = State::Missing;
    return items;
  }
  // readPlistFile keeps a file that is no property list aside itself.
  std::optional<PlistValue> archive = readPlistFile(m_path);
  if (!archive) {
    m_state = State::Unreadable;
    return items;
  }
  if (!archive->isArray()) {
    // The file parsed as a property list, so readPlistFile did not set it aside; that has to
    // happen here.
    keepUnreadable(m_path);
    m_state = State::Unreadable;
    return items;
  }
  m_state = State::Read;
  // An entry initWithCoder rejects is skipped alone; the others keep their order.
  for (const PlistValue& entry : archive->array())
    if (std::unique_ptr<appItem> stored = appItem::initWithCoder(entry))
      items.push_back(std::move(stored));
  return items;
}

void appListFile::save(const std::vector<std::shared_ptr<appItem>>& items) {
  if (m_state == State::NotLoaded) return;
  if (items.empty()) {
    if (m_state == State::Read && m_userRemoved) {
      std::error_code ec;
      std::filesystem::remove(m_path, ec);
    }
    return;
  }
  PlistValue::Array stored;
  for (const auto& item : items) stored.push_back(item->encodeWithCoder());
  // A failed write changes neither field, so a later empty save is still judged by the earlier
  // load.
  if (writePlistFile(m_path, PlistValue(std::move(stored)))) {
    // What is on disk now is this list: emptying it later is the user's.
    m_state = State::Read;
    m_userRemoved = false;
  }
}
