// Tags and cover pictures through FFmpeg's metadata and attached-picture
// streams, shared by the writer and the MP4 finishing pass.
#pragma once

#include <string>

#include "audio_file_writer.h"

struct AVFormatContext;
struct AVOutputFormat;

namespace earmark::encoder {

// Muxers that take text tags in their header, and those that take a cover too.
bool muxerTakesTags(const AVOutputFormat* muxer);
bool muxerTakesCover(const AVOutputFormat* muxer);

// Sets the text tags as the output's metadata.
void setTagMetadata(AVFormatContext* output, const FileTags& tags);
// Adds the cover as an attached-picture stream (before the header is written):
// its index, or -1 when there is no cover or its kind is not PNG or JPEG.
int addCoverStream(AVFormatContext* output, const FileTags& tags);
// Writes the cover's one packet into its stream (after the header); an FFmpeg error code.
int writeCoverPacket(AVFormatContext* output, int streamIndex, const FileTags& tags);

// A cover image from a local file: a regular file of at most maxBytes, else
// empty with the reason in *why.
std::string readCoverFile(const std::string& path, size_t maxBytes, std::string* why);

}  // namespace earmark::encoder
