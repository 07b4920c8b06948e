// Opening the output of a run: its format (forced or from the name), the
// streams it gets and their encoders, and its file.
#pragma once

#include "stream_transcoder.h"
#include "transcode_setup.h"

#include <memory>
#include <vector>

namespace earmark::transcoder {

struct OutputFile {
  AVFormatContext* context = nullptr;
  std::vector<StreamPlan> plans;  // one per stream of `context`, same order
  bool headerWritten = false;
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();
};

// Creates the output for `path` ("-" is standard output), overwriting an
// existing file. Null after the reason went to the error stream.
std::unique_ptr<OutputFile> openOutputFile(const TranscodeSetup& setup, const char* path);

}  // namespace earmark::transcoder
