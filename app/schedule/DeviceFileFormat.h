// The files of device recordings, as data: the stream description stored for
// a type of the format lists (what a schedule archives), and the kind of file
// a name's extension makes. A type added here stores a format identifier that
// an older build's writer has no codec for, so an older build refuses it
// cleanly instead of writing something else.
#pragma once

#include "AudioTypes.h"

#include <cstdint>
#include <string>

namespace devicefile {

enum class FileType { AIFF, MP3, WAVE, M4A, FLAC, Opus };

struct FileKind {
  FileType type;
  const char* container;  // the writer's format name
  // WAVE and AIFF are taken from the device as one channel (the writer
  // spreads it over the file's channels); the others take the device's
  // channels, at least two.
  bool oneChannelInput;
};

// By the extension after the last "." (without regard to case); anything else
// is an MPEG-4 audio file.
const FileKind& fileKindFor(const std::string& fileName);

// The file format for a type title of the device profiles ("aiff", "wav",
// "aac", ...; without regard to case) and the chosen bits, rate and channels.
// An unknown type gives format 0 with only rate and channels, which the
// writer refuses.
AudioStreamBasicDescription fileFormatFor(const std::string& type, uint32_t bits, double rate,
                                          uint32_t channels);

}  // namespace devicefile
