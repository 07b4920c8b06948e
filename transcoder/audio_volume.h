// Audio volume as the "vol" option gives it: 256 is unity.
#pragma once

extern "C" {
#include <libavutil/samplefmt.h>
}

#include <cstdint>

namespace earmark::transcoder {

// Scales `samples` samples per plane of `planes` planes in place by volume/256,
// clipping integer formats to their range.
void applyVolume(uint8_t* const* planes, int planeCount, int samples, AVSampleFormat format,
                 int volume);

}  // namespace earmark::transcoder
