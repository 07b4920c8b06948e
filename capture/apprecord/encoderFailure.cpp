/*
 * Turns a failure report's packed value into the user's message: the high half picks a row of
 * kKinds, the low half fills in its cause.
 */
#include "encoderFailure.h"

#include <cstring>

namespace {

struct failureKind {
  uint32_t kind;
  const char* cause;  // "%s" takes the code's text
  bool codeIsErrno, codeIsSignal;
};

// Each cause needs its "%s": without it find gives npos and replace throws.
const failureKind kKinds[] = {
    {1, "it could not be written (%s)", true, false},
    {2, "the encoder was ended by a signal (%s)", false, true},
    {3, "the encoder failed (code %s)", false, false},
};

}  // namespace

std::string encoderFailureText(const std::string& fileName, uint64_t value) {
  const uint32_t kind = uint32_t(value >> 32), code = uint32_t(value);
  // Stays when no row matches, as for kind 0.
  std::string cause = "the encoder ended before the recording was finished";
  for (const failureKind& k : kKinds) {
    if (k.kind != kind) continue;
    std::string detail = std::to_string(code);
    if (k.codeIsErrno) detail = std::strerror(int(code));
    if (k.codeIsSignal) detail = strsignal(int(code)) ? strsignal(int(code)) : detail;
    cause = k.cause;
    // For example, 3 << 32 | 5 gives "the encoder failed (code 5)".
    cause.replace(cause.find("%s"), 2, detail);
  }
  return "The recording \"" + fileName + "\" ended: " + cause + ". The file holds what was written up to then.";
}
