#include "transcode_run.h"

#include "engine_state.h"
#include "transcode_setup.h"

namespace earmark::transcoder {

int runTranscode(zq_host_callback callback, const char* output) {
  EngineState& state = engineState();
  TranscodeSetup setup;
  state.callback = callback;
  state.stopRequested.store(0);
  state.setup = &setup;
  callback(ZQ_CB_SET_OPTIONS, 0);
  state.setup = nullptr;

  int result = -1;
  if (setup.refused) {
    // Already reported as an error line.
  } else if (setup.inputs.empty()) {
    zq_log(ZQ_LOG_INFO, "no source file!\r\n");
  } else {
    (void)output;
    zq_log(ZQ_LOG_INFO, "Failed Open Target file!\r\n");
  }
  state.callback = nullptr;
  return result;
}

}  // namespace earmark::transcoder
