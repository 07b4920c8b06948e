// One run of the engine: reset, options from the host, output set-up, the packet
// loop and the end phase.
#pragma once

#include "ffmpeg.h"

namespace earmark::transcoder {

// zq_encodrder_start after its argument checks.
int runTranscode(zq_host_callback callback, const char* output);

}  // namespace earmark::transcoder
