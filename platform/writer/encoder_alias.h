// Encoder names that this FFmpeg lacks, mapped to the encoder that stands in
// for them. Shared by the transcoder and the encoder program.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// The stand-in for `name` (compared exactly, as FFmpeg compares encoder names)
// when the table has one, else `name` itself; null stays null.
const char* zq_encoder_alias(const char* name);

#ifdef __cplusplus
}
#endif
