// The multi-source description of an edit: one audio group with the input's
// sample rate and channels, one track per clip, in the order given.
#pragma once

#include "audioClip.h"

#include <string>
#include <vector>

// Writes `clips` (already valid and sorted) of `input` to `path`; false when
// the writer could not be made or the file not saved. Each clip's times are
// written from its millisecond values, not from the typed texts, so the
// reader cuts what the table's checks accepted.
bool makeMultiSrcXml(const std::string& path, const std::string& input, int sampleRate,
                     int channels, const std::vector<audioClip>& clips);
