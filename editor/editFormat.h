// The output of an edit, from the probe of its input: the output format name
// and extension of the format table, the engine options and the bit rate.
#pragma once

#include "editOutput.h"

#include <string>

class MyAudioType;
class VideoInfo;

struct editFormat {
  std::string format;  // "" when the input's format is not editable
  std::string extName;
  editOutput::Options options;
  std::string bitrate;  // "ab"; "" for none
};

editFormat runFormatOf(const VideoInfo& probe, const MyAudioType& types);
