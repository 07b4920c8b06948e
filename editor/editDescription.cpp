/*
 * Turns a clip list into a saved description by driving the profile writer in a fixed order:
 * group, group attributes, one track per clip, then the save. Handles returned by earlier calls
 * address the later ones, so the steps cannot be swapped. The file is written by the last call, so
 * a failed group or track leaves the path untouched.
 */
#include "editDescription.h"

#include "IZQMulScr_profile.h"
#include "Tool.h"
#include "wide_text.h"

#include <memory>

namespace {

// Byte for byte: UTF-8 paths pass through the writer's wide texts unchanged.
std::wstring wide(const std::string& s) { return to_wide(s); }

}  // namespace

bool makeMultiSrcXml(const std::string& path, const std::string& input, int sampleRate,
                     int channels, const std::vector<audioClip>& clips) {
  // The writer's destructor is protected, so the pointer carries the matching destroy function;
  // the early returns below then free it too.
  std::unique_ptr<IZQMulScr_profile, void (*)(IZQMulScr_profile*)> writer(CreateIZQMulScr_P(),
                                                                          DestroyIZQMulScr_P);
  if (!writer) return false;
  const int group = writer->NewGroup(1);
  if (group < 0) return false;
  writer->SetGroupAttribute(group, L"sample_rate", std::to_wstring(sampleRate).c_str());
  writer->SetGroupAttribute(group, L"channels", std::to_wstring(channels).c_str());
  const std::wstring file = wide(input);
  for (const audioClip& clip : clips) {
    const int track = writer->NewTrack(group);
    if (track < 0) return false;
    writer->SetTrackAttribute(group, track, L"file", file.c_str());
    writer->SetTrackAttribute(group, track, L"start",
                              wide(Tool::timeToStr(clip.m_iStart())).c_str());
    writer->SetTrackAttribute(group, track, L"end", wide(Tool::timeToStr(clip.m_iEnd())).c_str());
  }
  return writer->WriteFile(wide(path).c_str()) >= 0;
}
