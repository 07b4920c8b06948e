/* Diagnostics of the running engine: the name of this run's mute sink and of
 * the shared region (empty before the start). */
#ifndef EARMARK_ENGINE_DIAGNOSTICS_H
#define EARMARK_ENGINE_DIAGNOSTICS_H

#ifdef __cplusplus
extern "C" {
#endif

const char* earmark_engine_mute_sink_name(void);
const char* earmark_engine_region_name(void);

#ifdef __cplusplus
}
#endif

#endif
