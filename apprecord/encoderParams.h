// What an encoder of an application recording is given: the target stream
// format of the path and the parameters from the item's media profile.
#pragma once

#include "AudioTypes.h"
#include "mediaprofile_files.h"
#include "sendData.h"

#include <memory>
#include <string>

// Linear PCM as given; anything else 44.1 kHz stereo 32-bit float.
AudioStreamBasicDescription targetFormat(const AudioStreamBasicDescription& captured);

// The "extname" of the format's set; empty when the table has no such set.
std::string extName(const zq_formattable& table, const std::string& format);

// The profile of the GUID (ignoring case), else the set's default profile;
// null when the format has no set or the set no profile.
const zq_mediaprofile* encoderProfile(const zq_formattable& table, const std::string& format,
                                      const std::string& guid);

// Format, codec, rate, channels and bit rate of that profile with the output
// file; null when there is no profile or a text is too long for the record.
std::unique_ptr<encodeParam> createEncodeParam(const zq_formattable& table,
                                               const std::string& format, const std::string& guid,
                                               const std::string& file);
