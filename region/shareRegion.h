// A named shared-memory object mapped into this process: the capture side
// creates it (owner read/write only), an encoder process attaches by name.
#pragma once
#include <cstddef>
#include <string>

#include "shareLayout.h"

class shareRegion {
 public:
  // Creates and maps a new object of `size` bytes, zero-filled, mode 0600.
  // Null when the name is not a valid object name, the object exists, or a step fails.
  static shareRegion* create(const std::string& name, size_t size = shareLayout::kRegionSize);
  // Maps an existing object. Null unless it is owned by this user and holds
  // at least `minSize` bytes.
  static shareRegion* attach(const std::string& name, size_t minSize = shareLayout::kRegionSize);
  // Removes the name; mappings stay valid until closed. False when it was absent.
  static bool unlinkName(const std::string& name);
  // "/" followed by 1 to 254 characters, none of them "/".
  static bool validName(const std::string& name);

  ~shareRegion();
  shareRegion(const shareRegion&) = delete;
  shareRegion& operator=(const shareRegion&) = delete;

  unsigned char* base() const { return m_base; }
  size_t size() const { return m_size; }
  const std::string& name() const { return m_name; }

 private:
  shareRegion(std::string name, unsigned char* base, size_t size);
  std::string m_name;
  unsigned char* m_base;
  size_t m_size;
};
