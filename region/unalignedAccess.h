// Native-order loads and stores at any address. The shared region packs its
// fields without alignment, so every field goes through memcpy.
#pragma once
#include <cstring>

template <typename T>
inline T loadUnaligned(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
inline void storeUnaligned(void* p, T v) {
  std::memcpy(p, &v, sizeof v);
}
