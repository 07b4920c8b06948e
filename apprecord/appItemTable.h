// Path ID -> application item, under a lock: engine threads and the
// audio-chunk thread find the item of a path here instead of walking the
// list the main thread changes. Entries hold the item alive while used.
#pragma once

#include "appItem.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

class appItemTable {
 public:
  void bind(uint32_t pathID, std::shared_ptr<appItem> item) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_items[pathID] = std::move(item);
  }
  void unbind(const appItem* item) {
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto it = m_items.begin(); it != m_items.end();)
      it = it->second.get() == item ? m_items.erase(it) : std::next(it);
  }
  std::shared_ptr<appItem> find(uint32_t pathID) {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_items.find(pathID);
    return it == m_items.end() ? nullptr : it->second;
  }
  void clear() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_items.clear();
  }

 private:
  std::mutex m_lock;
  std::map<uint32_t, std::shared_ptr<appItem>> m_items;
};
