/*
 * Looks up the output format and extension from the probed format name and the input's extension,
 * then derives the engine settings from the format found.
 */
#include "editFormat.h"

#include "MyAudioType.h"
#include "VideoInfo.h"

editFormat runFormatOf(const VideoInfo& probe, const MyAudioType& types) {
  editFormat out;
  const std::string name = probe.get_format();
  const std::string ext = editOutput::extensionOf(probe.get_file_name());
  out.format = types.format(name.c_str(), ext.c_str());
  out.extName = types.extName(name.c_str(), ext.c_str());
  // Stops here because formatOptions would turn an empty name into an empty acodec option.
  if (out.format.empty()) return out;
  out.options = editOutput::formatOptions(out.format);
  out.bitrate = editOutput::bitrateOption(out.format, probe.get_audio_bitrate());
  return out;
}
