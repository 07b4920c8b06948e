// The encoder's failure report (encoder message 3): its value is
// kind << 32 | code, and a close report follows it.
#pragma once

#include <cstdint>
#include <string>

constexpr uint32_t kEncoderMsgFailed = 3;

// What the user is told: the file's name and the cause.
std::string encoderFailureText(const std::string& fileName, uint64_t value);
