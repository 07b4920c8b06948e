/*
 * Turns an encoder's failure value into the sentence shown to the user, by splitting it into kind
 * and code and looking the kind up in a table of causes.
 */
#include "encoderFailure.h"

#include <cstring>

namespace {

struct failureKind {
  uint32_t kind;
  const char* cause;  // "%s" takes the code's text
  bool codeIsErrno, codeIsSignal;
};

const failureKind kKinds[] = {
    {JX_ENCODER_FAILURE_WRITE, "it could not be written (%s)", true, false},
    {JX_ENCODER_FAILURE_SIGNAL, "the encoder was ended by a signal (%s)", false, true},
    {JX_ENCODER_FAILURE_EXIT, "the encoder gave up (exit status %s)", false, false},
};

}  // namespace

std::string encoderFailureText(const std::string& fileName, uint64_t value) {
  const uint32_t kind = JX_ENCODER_FAILURE_KIND(value);
  const int32_t code = JX_ENCODER_FAILURE_CODE(value);
  // Stays as the cause when the kind is not in the table.
  std::string cause = "the encoder ended before the recording was finished";
  for (const failureKind& k : kKinds) {
    if (k.kind != kind) continue;
    std::string detail = std::to_string(code);
    if (k.codeIsErrno) detail = std::strerror(code);
    if (k.codeIsSignal && strsignal(code)) detail = strsignal(code);
    cause = k.cause;
    // Each cause needs its "%s": without it find returns npos and replace throws. Exit code 3
    // gives "(exit status 3)".
    cause.replace(cause.find("%s"), 2, detail);
  }
  return "The recording \"" + fileName + "\" ended: " + cause +
         ". The file holds what was written up to then.";
}
