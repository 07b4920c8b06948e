// The "zqmulsrc" input format: reads a multi-source description as one input.
#pragma once

struct AVInputFormat;

#ifdef __cplusplus
extern "C" {
#endif

// The static input format handed to avformat_open_input when the "f" option is "zqmulsrc".
const struct AVInputFormat* zq_mulsrc_input_format(void);

#ifdef __cplusplus
}
#endif
