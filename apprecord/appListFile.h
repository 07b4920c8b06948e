// The application list's file ("AppItems.arch"): read whenever it is there,
// whatever the first-run setting says; one that cannot be read is kept as
// "<file>.unreadable" before anything replaces it; an empty list deletes it
// only when the list was read and the user removed what it held (an entry
// whose program is gone is not the user's removal).
#pragma once

#include "appItem.h"

#include <memory>
#include <string>
#include <vector>

class appListFile {
 public:
  enum class State { NotLoaded, Missing, Unreadable, Read };

  // The stored items of the file at `path` with their six values; empty when
  // it is missing or unreadable. save() writes to the same file.
  std::vector<std::unique_ptr<appItem>> load(const std::string& path);
  State state() const { return m_state; }
  // First-run defaults belong to a user who never had a list file.
  bool wantsFirstRunDefaults() const { return m_state == State::Missing; }
  // The user removed an item: an empty list from then on is the user's choice.
  void itemRemoved() { m_userRemoved = true; }
  // Writes the list (nothing before load()); an empty one is written only as
  // the deletion above.
  void save(const std::vector<std::shared_ptr<appItem>>& items);
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
  State m_state = State::NotLoaded;
  bool m_userRemoved = false;
};
