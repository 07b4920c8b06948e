// How a device capture hands the record stream's blocks on: data as it is, a
// hole (the stream reports a length but no data) as exactly that many frames
// of silence, so a device file keeps its wall-clock length.
#pragma once
#include <cstddef>

#include "AudioInput.h"

namespace earmark {

// Passes one peeked block of `bytes` to `callback`. For a hole (`data` null)
// the silence comes from `silence`, `silenceFrames` zero frames long, in as
// many calls as it takes. Returns the frames passed on. No allocation.
size_t deliverRecordBlock(const void* data, size_t bytes, size_t frameBytes, const float* silence,
                          size_t silenceFrames, AudioInput::Callback callback, void* context);

}  // namespace earmark
