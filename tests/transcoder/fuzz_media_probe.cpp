// Arbitrary bytes as a media file for the probe and the format table.
#include "MyAudioType.h"
#include "VideoInfo.h"

#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The initialiser runs once per process, on the first input. The later inputs reuse the same
  // file, and mkstemp gives parallel processes different names.
  static std::string path = [] {
    av_log_set_level(AV_LOG_QUIET);
    char templ[] = "/tmp/earmark-fuzz-probe-XXXXXX";
    int fd = mkstemp(templ);
    if (fd >= 0) close(fd);
    return std::string(templ);
  }();
  // Mode "wb" truncates the file, so a short input is not followed by the tail of a longer one
  // before it.
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  VideoInfo file(path.c_str());
  if (file.is_valid_file()) {
    MyAudioType table;
    (void)table.format(file.get_format().c_str(), "m4r");
    (void)table.extName(file.get_format().c_str(), "mka");
    (void)file.get_audio_sample_rate();
    (void)file.has_video_stream();
  }
  return 0;
}
