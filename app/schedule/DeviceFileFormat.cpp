/*
 * Answers two questions from tables: which kind of file a name's extension makes, and which stream
 * description belongs to a type title with its bits, rate and channels. Both lookups ignore case
 * and take the first matching row, so the order of rows matters.
 */
#include "DeviceFileFormat.h"

#include "streamFormat.h"

#include <strings.h>

namespace devicefile {
namespace {

struct Extension {
  const char* name;
  FileKind kind;
};
constexpr Extension kExtensions[] = {
    {"aiff", {FileType::AIFF, "aiff", true}},  {"aif", {FileType::AIFF, "aiff", true}},
    {"wav", {FileType::WAVE, "wav", true}},    {"mp3", {FileType::MP3, "mp3", false}},
    {"flac", {FileType::FLAC, "flac", false}}, {"opus", {FileType::Opus, "opus", false}},
};
// "m4a" and "aac" have no row above; they get this kind through the fallback in fileKindFor().
constexpr FileKind kMpeg4{FileType::M4A, "ipod", false};

// A type's description. `bits` 0 matches any bits; the first match counts.
struct TypeFormat {
  const char* type;
  uint32_t bits;
  uint32_t formatID;
  uint32_t flags;
  uint32_t framesPerPacket;
  bool keepsBits;
  bool packedSizes;  // bytes per frame and packet from bits and channels
};
constexpr uint32_t kBigSignedPacked = 14;
constexpr uint32_t kSignedPacked = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
// The 8-bit wav row has to precede the general one, which matches any bits and would otherwise
// describe 8-bit files as linear PCM.
constexpr TypeFormat kTypeFormats[] = {
    {"aiff", 0, kAudioFormatLinearPCM, kBigSignedPacked, 1, true, true},
    {"aif", 0, kAudioFormatLinearPCM, kBigSignedPacked, 1, true, true},
    {"mp3", 0, kAudioFormatMPEGLayer3, 0, 0, false, false},
    // 8-bit WAVE is µ-law, as device WAV files always were; the writer
    // completes its byte counts.
    {"wav", 8, kAudioFormatULaw, 0, 1, true, false},
    {"wav", 0, kAudioFormatLinearPCM, kSignedPacked, 1, true, true},
    {"aac", 0, kAudioFormatMPEG4AAC, 0, 1024, false, false},
    {"m4a", 0, kAudioFormatMPEG4AAC, 0, 1024, false, false},
    {"flac", 0, kAudioFormatFLAC, 0, 0, true, false},
    {"opus", 0, kAudioFormatOpus, 0, 960, false, false},
};

}  // namespace

const FileKind& fileKindFor(const std::string& fileName) {
  const size_t dot = fileName.rfind('.');
  if (dot == std::string::npos) return kMpeg4;
  // Only the part after the last dot counts: "take.1.flac" is FLAC, while "take." has an empty
  // extension and becomes MPEG-4.
  const char* ext = fileName.c_str() + dot + 1;
  for (const Extension& e : kExtensions)
    if (!strcasecmp(ext, e.name)) return e.kind;
  return kMpeg4;
}

AudioStreamBasicDescription fileFormatFor(const std::string& type, uint32_t bits, double rate,
                                          uint32_t channels) {
  // Zeroed first, so whatever the matching row does not set stays 0, including the format itself
  // when no row matches.
  AudioStreamBasicDescription f{};
  f.mSampleRate = rate;
  f.mChannelsPerFrame = channels;
  for (const TypeFormat& t : kTypeFormats) {
    if (strcasecmp(type.c_str(), t.type) != 0 || (t.bits != 0 && t.bits != bits)) continue;
    f.mFormatID = t.formatID;
    f.mFormatFlags = t.flags;
    f.mFramesPerPacket = t.framesPerPacket;
    if (t.keepsBits) f.mBitsPerChannel = bits;
    if (t.packedSizes) {
      // 16 bits on 2 channels give 16 * 2 / 8 = 4 bytes per frame. The packet has the same size
      // because these rows hold one frame per packet.
      f.mBytesPerFrame = bits * channels / 8;
      f.mBytesPerPacket = f.mBytesPerFrame;
    }
    break;
  }
  return f;
}

}  // namespace devicefile
