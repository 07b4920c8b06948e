/* Where the shared region is mapped in this process: set by the engine's start
 * on the capture side and by the encoder program after it attached. The three
 * getters are part of the engine's C interface (JxAudioEngine.h declares them
 * too); they live here so the encoder program needs the region alone. */
#ifndef EARMARK_REGION_SHARE_REGION_H
#define EARMARK_REGION_SHARE_REGION_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void earmark_region_set_capture_mapping(void* base, size_t size);
void earmark_region_set_encoder_mapping(void* base, size_t size);
size_t earmark_region_encoder_mapping_size(void);

void* JxAudioEncodItemApp_GetUserShareMemoryIPCGlobalPtr(void);
size_t JxAudioEncodItemApp_GetUserShareMemoryIPCGlobalSize(void);
void* DuVovavAdiriziDaravu_GetUserShareMemoryIPCPtr(void);

#ifdef __cplusplus
}
#endif

#endif
