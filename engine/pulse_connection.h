// The engine's connection to the audio server is the platform layer's
// PulseConnection (its locking rules are written there); the engine keeps an
// instance of its own, apart from the app process's shared one.
#pragma once

#include "PolledContext.h"
#include "PulseConnection.h"
#include "monotonic_clock.h"

namespace earmark::engine {
using earmark::PolledContext;
using earmark::PulseConnection;
}  // namespace earmark::engine
