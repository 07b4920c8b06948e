/*
 * Maps a stream description to a short sample-format name: the two companded formats by format ID,
 * linear PCM by its float flag, then by width and sign through a table. Other input gives null.
 */
#include "sampleFormatName.h"

namespace {

struct LinearName {
  uint32_t bits;
  const char* isSigned;
  const char* isUnsigned;
};

// 32-bit float is decided by the float flag first (see below).
constexpr LinearName kLinearNames[] = {
    {32, "s32", "u32"},
    {24, "s24", "u24"},
    {16, "s16", "u16"},
    {8, "s8", "u8"},
};

}  // namespace

const char* AudioSBD_to_sample_fmt(const AudioStreamBasicDescription& asbd) {
  if (asbd.mFormatID == kAudioFormatALaw) return "al";
  if (asbd.mFormatID == kAudioFormatULaw) return "ul";
  if (asbd.mFormatID != kAudioFormatLinearPCM) return nullptr;
  // Must precede the table, where a 32-bit float without the signed flag would match as "u32".
  if (asbd.mBitsPerChannel == 32 && (asbd.mFormatFlags & kAudioFormatFlagIsFloat)) return "flt";
  const bool isSigned = asbd.mFormatFlags & kAudioFormatFlagIsSignedInteger;
  for (const LinearName& n : kLinearNames)
    if (n.bits == asbd.mBitsPerChannel) return isSigned ? n.isSigned : n.isUnsigned;
  return nullptr;
}
