// Stream descriptions in FFmpeg's terms: every translation of an
// AudioStreamBasicDescription into sample-format names and codecs, and the
// one way to build a float description. Two rules, kept apart:
//  - a description's sample type follows its flags: the float flag first,
//    then the signed-integer flag (8-bit too: "s8" or "u8");
//  - a file's codec follows its container and the bits: AIFF 8-bit is
//    pcm_s8, WAV 8-bit pcm_u8, a µ-law description (device WAV) pcm_mulaw.
// Names only: no FFmpeg here; callers resolve them (av_get_sample_fmt, the
// encoder table).
#pragma once
#include <cstdint>
#include <string>

#include "AudioTypes.h"

// Encoded formats by their identifiers (four-character codes).
constexpr uint32_t kAudioFormatMPEG4AAC = audioFourCC('a', 'a', 'c', ' ');
constexpr uint32_t kAudioFormatMPEGLayer3 = audioFourCC('.', 'm', 'p', '3');
constexpr uint32_t kAudioFormatFLAC = audioFourCC('f', 'l', 'a', 'c');
constexpr uint32_t kAudioFormatOpus = audioFourCC('o', 'p', 'u', 's');

// The sample type of a description by its flags ("flt", "s32", "u32", "s24",
// "u24", "s16", "u16", "s8", "u8", "al", "ul"); null when it has none.
const char* AudioSBD_to_sample_fmt(const AudioStreamBasicDescription& asbd);

// How interleaved samples of a description are handed to FFmpeg.
struct FfmpegSampleInput {
  const char* sampleFormat;  // FFmpeg's interleaved sample format name; null: none fits
  bool flipSign;             // signed 8-bit: FFmpeg has only "u8", each byte ^ 0x80 first
};
// Linear PCM in native (little-endian) order: 32/64-bit float, 16/32-bit
// integer (taken as signed, as the writer always has) and 8-bit by its flag.
FfmpegSampleInput ffmpegSampleInput(const AudioStreamBasicDescription& asbd);

// The encoder for a file of `container` ("aiff", "wav", "ipod", ...) whose
// samples are described by `format`; empty when none fits.
std::string fileCodecFor(const std::string& container, const AudioStreamBasicDescription& format);

// Packed interleaved native 32-bit float at `rate` with `channels` channels.
AudioStreamBasicDescription floatStreamDescription(double rate, uint32_t channels);
