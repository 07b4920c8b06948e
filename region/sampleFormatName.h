// Names of stream formats as the resampler knows them ("flt", "s16", "ul", ...):
// AudioSBD_to_sample_fmt, one of the stream-format helpers.
#pragma once
#include "streamFormat.h"
