// FFmpeg's microsecond time base as a C++ constant (AV_TIME_BASE_Q is a C compound literal).
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/avutil.h>
}

namespace earmark::transcoder {

inline constexpr AVRational kMicroseconds{1, AV_TIME_BASE};

}  // namespace earmark::transcoder
