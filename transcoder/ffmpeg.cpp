// The engine's C entry points: thin wrappers over the run and the option table.
#include "ffmpeg.h"

#include "engine_state.h"
#include "transcode_run.h"
#include "transcode_setup.h"

#include <strings.h>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace earmark::transcoder {

// The function-local static is built on the first call, so code in other files gets a constructed
// object whatever the order of start-up, and C++ makes that first construction thread-safe.
EngineState& engineState() {
  static EngineState state;
  return state;
}

}  // namespace earmark::transcoder

using earmark::transcoder::engineState;

extern "C" int zq_encorder_init(void) {
  // FFmpeg 5.1 registers its codecs, formats and protocols statically; our own
  // inputs are found by name when an input is opened.
  engineState().initialised = true;
  return 0;
}

extern "C" int zq_encodrder_start(zq_host_callback callback, const char* output) {
  if (!callback || !output || !*output) return -1;
  return earmark::transcoder::runTranscode(callback, output);
}

// This raises the flag and returns at once, without waiting for the run to end.
extern "C" void zq_encorder_stop(void) { engineState().stopRequested.store(1); }

extern "C" int zq_encorder_opt_I(const char* name, const char* value) {
  if (!name || !*name) return -1;
  auto& state = engineState();
  // The working directory is handled before the check for a run, so it can be set at any time. A
  // null value clears it, and text beyond 511 bytes is cut off.
  if (strcasecmp(name, "zqcurworkdir") == 0) {
    std::snprintf(state.workDir, sizeof state.workDir, "%s", value ? value : "");
    return 0;
  }
  if (!state.setup) {
    zq_log(ZQ_LOG_ERROR, "Option '%s' set outside a run\r\n", name);
    return 0;
  }
  earmark::transcoder::applyOption(*state.setup, name, value ? value : "");
  return 0;
}

extern "C" const char* zq_encorder_getvalue(const char* name) {
  // One buffer serves all calls, so a text returned earlier is overwritten by the next call with a
  // non-empty name.
  static char value[1024];
  if (!name || !*name) return nullptr;
  value[0] = '\0';
  if (strcasecmp(name, "zqcurworkdir") == 0)
    std::snprintf(value, sizeof value, "%s", engineState().workDir);
  return value;
}

extern "C" int zq_log(int level, const char* format, ...) {
  zq_host_callback callback = engineState().callback;
  if (!callback || !format) return 0;
  char line[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (!line[0]) return 0;
  // The line sits in this function's stack buffer, so the host must copy the text if it needs it
  // after the callback returns.
  return callback(level == ZQ_LOG_ERROR ? ZQ_CB_ERROR_LINE : ZQ_CB_LOG_LINE,
                  reinterpret_cast<long>(line));
}

extern "C" zq_host_callback zq_encorder_host_callback(void) { return engineState().callback; }
