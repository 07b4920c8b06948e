// Names of stream formats as the resampler knows them ("flt", "s16", "ul", ...).
#pragma once
#include "AudioTypes.h"

// The resampler's name for the format's sample type, or null when it has none.
const char* AudioSBD_to_sample_fmt(const AudioStreamBasicDescription& asbd);
