// Error lines of the reader and its tracks go to the engine's log, which hands
// them to the host callback.
#pragma once

#include "ffmpeg.h"

constexpr int kMulsrcErrorLevel = ZQ_LOG_ERROR;
