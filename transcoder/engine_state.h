// Process-wide state of the engine shared by its pieces (options, run, inputs).
#pragma once

#include "ffmpeg.h"

#include <atomic>

namespace earmark::transcoder {

struct TranscodeSetup;

// The state that lives across runs or is read by the run loop from other threads.
struct EngineState {
  zq_host_callback callback = nullptr;  // set for the length of a run
  std::atomic<int> stopRequested{0};    // written by zq_encorder_stop from any thread
  char workDir[512] = {};               // "zqcurworkdir"; kept across runs
  bool initialised = false;
  TranscodeSetup* setup = nullptr;  // the coming run's options, inside ZQ_CB_SET_OPTIONS
};

EngineState& engineState();

}  // namespace earmark::transcoder
