/*
 * Formats log lines and passes them to one process-wide function, held atomically so that it can
 * be replaced while other threads log.
 */
#include "mulsrc_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {

std::atomic<MulsrcLogFunction> logFunction{nullptr};

}  // namespace

void mulsrc_set_log_function(MulsrcLogFunction log) { logFunction.store(log); }

void mulsrc_log(int level, const char* format, ...) {
  // Loaded once, so the pointer tested is the one called.
  MulsrcLogFunction log = logFunction.load();
  if (!log || !format) return;
  char line[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  log(level, line);
}
