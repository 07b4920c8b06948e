// "Monitor input": one record stream on the chosen device that only feeds the
// level meter, open while not recording and the check box is on.
#pragma once

#include "AudioInput.h"
#include "LevelTap.h"

#include <memory>
#include <string>

struct InputMonitor {
  LevelTap tap;
  uint32_t channels = 1;
  std::string uid;
  std::unique_ptr<earmark::AudioInput> input;

  // The stream's callback (audio thread): feeds the tap only.
  static void feed(void* self, const float* frames, size_t frameCount) {
    auto* me = static_cast<InputMonitor*>(self);
    me->tap.feed(frames, frameCount * me->channels);
  }
};
