/* Where the shared region is mapped in this process: set by the engine's start
 * on the capture side and by the encoder program after it attached. */
#ifndef EARMARK_ENGINE_SHARE_REGION_H
#define EARMARK_ENGINE_SHARE_REGION_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void earmark_engine_set_global_region(void* base, size_t size);
void earmark_engine_set_encoder_region(void* base, size_t size);
size_t earmark_engine_encoder_region_size(void);

/* Diagnostics of the running engine: the name of this run's mute sink and of
 * the shared region (empty before the start). */
const char* earmark_engine_mute_sink_name(void);
const char* earmark_engine_region_name(void);

#ifdef __cplusplus
}
#endif

#endif
