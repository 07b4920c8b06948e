// MP4 files are written fragmented while recording (a killed file plays up to
// its last fragment) and turned into a standard MP4, its index before the
// data, when the recording ends normally: phones and some players want that.
//
// The pass copies the streams into a hidden file beside the recording and
// renames it over the recording, so at every moment one complete file exists.
// A pass that was interrupted leaves its hidden file; the next writer that
// opens a file in that folder removes it.
#pragma once

#include <string>

#include "audio_file_writer.h"

struct AVOutputFormat;
struct AVDictionary;

namespace earmark::encoder {

// True for the muxers whose files are written fragmented.
bool writesFragmented(const AVOutputFormat* muxer);
// The muxer options of the fragmented form (fragments of 0.5 s).
void setFragmentedOptions(AVDictionary** options);

// Rewrites the fragmented file at path as a standard MP4 with the same muxer,
// carrying the tags and cover. False with the reason in *error and an errno value in *code; the
// fragmented file is then left as it was.
bool rewriteAsStandardMp4(const std::string& path, const AVOutputFormat* muxer,
                          const FileTags& tags, std::string* error, int* code);

// Removes hidden files of interrupted passes in the folder of path whose
// writing process is gone.
void removeInterruptedPasses(const std::string& path);

}  // namespace earmark::encoder
