// The in-process transcoder: one conversion at a time, configured by options
// that the host sets from its callback, reporting through the same callback.
//
// A run: zq_encodrder_start(cb, out) -> cb(ZQ_CB_SET_OPTIONS) where the host calls
// zq_encorder_opt_I -> cb(ZQ_CB_OUTPUT_READY), cb(ZQ_CB_ASK_VIDEO_FILTER) ->
// progress, status, frame, error and log codes as they arise -> cb(ZQ_CB_END) ->
// return. Everything runs on the caller's thread except zq_encorder_stop.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The host callback: a code below and a value (a number, or a pointer cast to long).
typedef int (*zq_host_callback)(int code, long value);

enum zq_callback_code {
  ZQ_CB_SET_OPTIONS = 0,        // start of a run: the host sets options now
  ZQ_CB_OUTPUT_READY = 2,       // output open, streams set up; transcoding begins
  ZQ_CB_END = 3,                // the run went through its end phase
  ZQ_CB_ERROR_LINE = 4,         // value: const char* error line
  ZQ_CB_PROGRESS = 5,           // value: percent (unsigned 32-bit, normally 0..100)
  ZQ_CB_LOG_LINE = 7,           // value: const char* log line or refusal reason
  ZQ_CB_STATUS_LINE = 9,        // value: const char* status line
  ZQ_CB_ASK_VIDEO_FILTER = 10,  // result non-zero: send ZQ_CB_VIDEO_FRAME per decoded frame
  ZQ_CB_VIDEO_FRAME = 11,       // value: struct zq_video_frame*; pixels may be changed in place
  ZQ_CB_ZQMEM_FUNCTIONS = 301   // value: const struct zq_mem_functions** to fill in
};

// zq_log levels: errors reach the host as ZQ_CB_ERROR_LINE, all others as ZQ_CB_LOG_LINE.
#define ZQ_LOG_ERROR 65280
#define ZQ_LOG_INFO 2130706432

// A decoded video frame handed to the host filter (ZQ_CB_VIDEO_FRAME).
struct zq_video_frame {
  uint8_t* data;  // packed 24-bit pixels, blue-green-red, rows one after the other
  int size;       // width * height * 3
  int width;
  int height;
  int64_t pts_us;  // input stream time less the input's timestamp offset
};

// The host's byte source behind a "zqmem:NAME" input (ZQ_CB_ZQMEM_FUNCTIONS).
struct zq_mem_functions {
  intptr_t (*open)(const char* name, int flags);            // 0 on failure
  int (*read)(intptr_t handle, uint8_t* buffer, int size);  // 0 at end, <0 on error
  void (*close)(intptr_t handle);
};

// Registers the engine's own inputs once per process; returns 0.
int zq_encorder_init(void);

// Runs one conversion to `output` ("-" is standard output). 0 for a normal end,
// negative otherwise (-1 when refused before the output was opened); a run
// whose encoder, resampler or writes failed on the way is negative even
// though its trailer was written and ZQ_CB_END was sent.
int zq_encodrder_start(zq_host_callback callback, const char* output);

// Asks the running conversion to stop; any thread, any time.
void zq_encorder_stop(void);

// Sets one option of the coming run (name without "-"); only inside
// ZQ_CB_SET_OPTIONS. -1 for a null or empty name, else 0 (also when rejected:
// a rejected option is reported as an error line and makes the run refuse).
int zq_encorder_opt_I(const char* name, const char* value);

// "zqcurworkdir" (any case): the working directory; other names: "".
// Null for a null or empty name. The text lives in a static buffer.
const char* zq_encorder_getvalue(const char* name);

// Formats a line (at most 2047 bytes) and hands it to the run's host callback:
// ZQ_CB_ERROR_LINE for ZQ_LOG_ERROR, ZQ_CB_LOG_LINE otherwise. Returns the
// callback's result; 0 without a callback or for an empty line.
int zq_log(int level, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// The current run's host callback, or null outside a run.
zq_host_callback zq_encorder_host_callback(void);

#ifdef __cplusplus
}
#endif
