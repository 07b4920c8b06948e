/*
 * Turns an AudioStreamBasicDescription into the names FFmpeg uses for sample types and codecs, and
 * builds packed float descriptions. Encoded formats are matched by identifier alone, while linear
 * PCM is decided by its flags and bit depth. The integer depths share one table, searched by
 * integerType, whose null result becomes each caller's own "none fits" answer.
 */
#include "streamFormat.h"

namespace {

// Linear PCM integer types by bits: the sample-type names, FFmpeg's
// interleaved input (null: none), and the codec stems by byte order.
struct IntegerType {
  uint32_t bits;
  const char* signedName;
  const char* unsignedName;
  const char* ffmpegInput;
  const char* codecLittle;
  const char* codecBig;
};
// FFmpeg has no packed 24-bit sample format, hence the null input; 24-bit still has file codecs. A
// single byte has no byte order, so both 8-bit codecs are the same.
constexpr IntegerType kIntegerTypes[] = {
    {32, "s32", "u32", "s32", "pcm_s32le", "pcm_s32be"},
    {24, "s24", "u24", nullptr, "pcm_s24le", "pcm_s24be"},
    {16, "s16", "u16", "s16", "pcm_s16le", "pcm_s16be"},
    {8, "s8", "u8", "u8", "pcm_s8", "pcm_s8"},
};

const IntegerType* integerType(uint32_t bits) {
  for (const IntegerType& t : kIntegerTypes)
    if (t.bits == bits) return &t;
  return nullptr;
}

bool has(const AudioStreamBasicDescription& f, uint32_t flag) {
  return (f.mFormatFlags & flag) != 0;
}

}  // namespace

const char* AudioSBD_to_sample_fmt(const AudioStreamBasicDescription& asbd) {
  if (asbd.mFormatID == kAudioFormatALaw) return "al";
  if (asbd.mFormatID == kAudioFormatULaw) return "ul";
  if (asbd.mFormatID != kAudioFormatLinearPCM) return nullptr;
  // Must come before the table lookup, which would name 32-bit float "s32" or "u32". 64-bit float
  // has no row and ends as null.
  if (asbd.mBitsPerChannel == 32 && has(asbd, kAudioFormatFlagIsFloat)) return "flt";
  const IntegerType* t = integerType(asbd.mBitsPerChannel);
  if (!t) return nullptr;
  return has(asbd, kAudioFormatFlagIsSignedInteger) ? t->signedName : t->unsignedName;
}

FfmpegSampleInput ffmpegSampleInput(const AudioStreamBasicDescription& f) {
  // Big-endian data is refused at any depth, since FFmpeg's sample formats are in native order.
  if (f.mFormatID != kAudioFormatLinearPCM || has(f, kAudioFormatFlagIsBigEndian))
    return {nullptr, false};
  if (has(f, kAudioFormatFlagIsFloat)) {
    if (f.mBitsPerChannel == 32) return {"flt", false};
    if (f.mBitsPerChannel == 64) return {"dbl", false};
    return {nullptr, false};
  }
  const IntegerType* t = integerType(f.mBitsPerChannel);
  if (!t || !t->ffmpegInput) return {nullptr, false};
  // The flip maps signed to unsigned bytes: silence 0x00 becomes 0x80, and the minimum 0x80
  // becomes 0x00.
  return {t->ffmpegInput, f.mBitsPerChannel == 8 && has(f, kAudioFormatFlagIsSignedInteger)};
}

std::string fileCodecFor(const std::string& container, const AudioStreamBasicDescription& f) {
  if (f.mFormatID == kAudioFormatULaw) return "pcm_mulaw";
  if (f.mFormatID == kAudioFormatALaw) return "pcm_alaw";
  if (f.mFormatID == kAudioFormatMPEG4AAC) return "aac";
  if (f.mFormatID == kAudioFormatMPEGLayer3) return "libmp3lame";
  if (f.mFormatID == kAudioFormatFLAC) return "flac";
  if (f.mFormatID == kAudioFormatOpus) return "libopus";
  if (f.mFormatID != kAudioFormatLinearPCM) return "";
  const bool big = has(f, kAudioFormatFlagIsBigEndian);
  if (has(f, kAudioFormatFlagIsFloat)) {
    if (f.mBitsPerChannel == 64) return big ? "pcm_f64be" : "pcm_f64le";
    return big ? "pcm_f32be" : "pcm_f32le";
  }
  const IntegerType* t = integerType(f.mBitsPerChannel);
  if (!t) return "";
  // Tested before the table's answer, which for 8 bits is pcm_s8 whatever the container.
  if (f.mBitsPerChannel == 8 && container == "wav") return "pcm_u8";  // WAVE's 8-bit is unsigned
  return big ? t->codecBig : t->codecLittle;
}

AudioStreamBasicDescription floatStreamDescription(double rate, uint32_t channels) {
  AudioStreamBasicDescription f{};
  f.mSampleRate = rate;
  f.mFormatID = kAudioFormatLinearPCM;
  f.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
  f.mBitsPerChannel = 32;
  f.mChannelsPerFrame = channels;
  f.mFramesPerPacket = 1;
  // Interleaved frames hold one 4-byte sample per channel: stereo gives 8 bytes per frame, and the
  // same per packet because a PCM packet is one frame.
  f.mBytesPerFrame = 4 * channels;
  f.mBytesPerPacket = f.mBytesPerFrame;
  return f;
}
