// Error lines of the reader and its tracks go to the log function the host
// hands the reader (the transcoder hands its run log, which reaches the host
// callback); without one they are dropped. So the reader links no transcoder.
#pragma once

// Level of the reader's error lines: the transcoder's ZQ_LOG_ERROR.
constexpr int kMulsrcErrorLevel = 65280;

// Receives one formatted line; called on the thread that logs.
using MulsrcLogFunction = void (*)(int level, const char* line);
void mulsrc_set_log_function(MulsrcLogFunction log);

// Formats a line (at most 2047 bytes) and hands it to the log function.
void mulsrc_log(int level, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
