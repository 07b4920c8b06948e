// The encoder's failure report (encoder message 3): its value is
// JX_ENCODER_FAILURE(kind, code), and a close report follows it.
#pragma once

#include "JxAudioEngine.h"

#include <cstdint>
#include <string>

constexpr uint32_t kEncoderMsgFailed = JX_ENCODER_MSG_FAILED;

// What the user is told: the file's name and the cause.
std::string encoderFailureText(const std::string& fileName, uint64_t value);
