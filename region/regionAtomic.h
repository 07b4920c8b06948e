// Atomic operations on words inside the shared region. The words are
// naturally aligned 32-bit or 8-bit fields in memory mapped by several
// processes; the GCC builtins act on them in place (lock-free on every target
// we build for), which std::atomic cannot do for memory it does not own.
#pragma once
#include <cstdint>

inline int32_t regionLoad(const void* word) {
  return __atomic_load_n(static_cast<const int32_t*>(word), __ATOMIC_ACQUIRE);
}

inline void regionStore(void* word, int32_t v) {
  __atomic_store_n(static_cast<int32_t*>(word), v, __ATOMIC_RELEASE);
}

// Compare-and-swap with acquire on success (and failure), release of what was written before.
inline bool regionCas(void* word, int32_t expected, int32_t desired) {
  return __atomic_compare_exchange_n(static_cast<int32_t*>(word), &expected, desired, false,
                                     __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

inline uint32_t regionBump(void* word) {
  return __atomic_add_fetch(static_cast<uint32_t*>(word), 1u, __ATOMIC_RELEASE);
}

inline uint32_t regionLoadU32(const void* word) {
  return __atomic_load_n(static_cast<const uint32_t*>(word), __ATOMIC_ACQUIRE);
}

inline bool regionLoadFlag(const void* byte) {
  return __atomic_load_n(static_cast<const uint8_t*>(byte), __ATOMIC_ACQUIRE) != 0;
}

inline void regionStoreFlag(void* byte, bool v) {
  __atomic_store_n(static_cast<uint8_t*>(byte), uint8_t(v ? 1 : 0), __ATOMIC_RELEASE);
}
