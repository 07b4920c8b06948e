/*
 * Cuts a hole into pieces no longer than the caller's zero buffer, so a hole of any length needs
 * no allocation.
 */
#include "AudioInputHoles.h"

namespace earmark {

size_t deliverRecordBlock(const void* data, size_t bytes, size_t frameBytes, const float* silence,
                          size_t silenceFrames, AudioInput::Callback callback, void* context) {
  if (frameBytes == 0) return 0;
  const size_t frames = bytes / frameBytes;
  if (data) {
    if (frames) callback(context, static_cast<const float*>(data), frames);
    return frames;
  }
  if (!silence || silenceFrames == 0) return 0;
  // With 2500 frames and a 960-frame buffer the calls carry 960, 960 and 580.
  for (size_t left = frames; left > 0;) {
    const size_t piece = left < silenceFrames ? left : silenceFrames;
    callback(context, silence, piece);
    left -= piece;
  }
  return frames;
}

}  // namespace earmark
