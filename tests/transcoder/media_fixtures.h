// Media files for the transcoder tests, made with the ffmpeg program, and
// ffprobe as the oracle of what a file holds.
#pragma once

#include <string>
#include <vector>

namespace earmark::test {

// Runs ffmpeg with `args` (after "-y -v error") writing `output` in the case
// folder; returns its full path, or "" when ffmpeg failed.
std::string makeMedia(const std::string& name, const std::vector<std::string>& args);
// A sine tone of `seconds` at `rate` Hz with `channels`, encoded by the
// extension's default encoder (plus `extra` ffmpeg options before the name).
std::string makeTone(const std::string& name, double seconds, int rate = 44100, int channels = 2,
                     const std::vector<std::string>& extra = {});

// An ffprobe entry ("format=duration", "stream=codec_name", ...) of the file,
// first value only; "" when ffprobe fails. `stream` selects e.g. "a:0".
std::string probe(const std::string& path, const std::string& entry,
                  const std::string& stream = "");
double probeDuration(const std::string& path);

}  // namespace earmark::test
