// The "i" option: opens an input file (or one of our URL schemes) and adds it
// to the run's inputs.
#pragma once

#include "transcode_setup.h"

namespace earmark::transcoder {

// Opens `url` with the forced input format and the generic format options, reads
// its stream parameters and seeks to "ss". On failure the reason goes to the
// error stream and the input is not added. The per-input options ("f", "ss", "itsoffset") are
// consumed.
void openInputFile(TranscodeSetup& setup, const char* url);

// "ss" given after the last input starts the output there: every input is
// moved to that position as if "ss" had come before it.
void applyOutputStart(TranscodeSetup& setup);

}  // namespace earmark::transcoder
