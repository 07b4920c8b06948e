/*
 * Remembers the base address and length of two mappings, capture and encoder, behind C functions.
 * It maps and unmaps nothing; the getters return what the setters last stored.
 */
#include "share_region.h"

#include <atomic>

namespace {
// Set once before the threads that read them start; atomics keep the reads cheap.
std::atomic<void*> g_globalBase{nullptr};
std::atomic<size_t> g_globalSize{0};
std::atomic<void*> g_encoderBase{nullptr};
std::atomic<size_t> g_encoderSize{0};
}  // namespace

extern "C" {

void earmark_region_set_capture_mapping(void* base, size_t size) {
  // Size goes in before the base, so a thread that sees a new base also finds its size.
  g_globalSize.store(base ? size : 0);
  g_globalBase.store(base);
}

void earmark_region_set_encoder_mapping(void* base, size_t size) {
  g_encoderSize.store(base ? size : 0);
  g_encoderBase.store(base);
}

size_t earmark_region_encoder_mapping_size(void) { return g_encoderSize.load(); }

void* JxAudioEncodItemApp_GetUserShareMemoryIPCGlobalPtr(void) { return g_globalBase.load(); }

size_t JxAudioEncodItemApp_GetUserShareMemoryIPCGlobalSize(void) { return g_globalSize.load(); }

void* DuVovavAdiriziDaravu_GetUserShareMemoryIPCPtr(void) { return g_encoderBase.load(); }
}
