/*
 * Turns the options of a run into an output context ready for its codecs. The format is settled
 * first, then a plan is made for each stream to be written, either from the explicit maps or from
 * the first video and audio stream found, and one output stream is created per plan in the same
 * order. Metadata follows, and the file is opened last, so that a failure in the earlier steps
 * leaves an existing file untouched. The header is not written here. The caller must have at least
 * one input open.
 */
#include "output_file.h"

#include "encoder_alias.h"

#include <sys/stat.h>
#include <cstdio>
#include <cstring>
#include <string>

namespace earmark::transcoder {

OutputFile::~OutputFile() {
  if (!context) return;
  // The context does not close its I/O handle when it is freed, so this has to come first. Formats
  // flagged NOFILE do their own I/O and got no handle from openOutputFile.
  if (!(context->oformat->flags & AVFMT_NOFILE)) avio_closep(&context->pb);
  avformat_free_context(context);
}

namespace {

// The encoder for a stream of `type`: the named one (through the alias table)
// or the format's default. Null when there is none; then codec set-up fails.
const AVCodec* chooseEncoder(const std::string& name, AVMediaType type,
                             const AVOutputFormat* format, const char* path) {
  if (name.empty()) {
    AVCodecID id = av_guess_codec(format, nullptr, path, nullptr, type);
    return id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_encoder(id);
  }
  const AVCodec* codec = avcodec_find_encoder_by_name(zq_encoder_alias(name.c_str()));
  if (!codec) {
    std::fprintf(stderr, "Unknown encoder '%s'\n", name.c_str());
    return nullptr;
  }
  // Without this test an audio encoder named for video would be planned for a video stream.
  if (codec->type != type) {
    std::fprintf(stderr, "Invalid encoder type '%s'\n", name.c_str());
    return nullptr;
  }
  return codec;
}

// Asked only when there are no maps. A codec name makes the type wanted even if the format has no
// default codec for it.
bool wantsType(const TranscodeSetup& setup, const AVOutputFormat* format, AVMediaType type) {
  if (type == AVMEDIA_TYPE_AUDIO)
    return !setup.audioDisabled &&
           (format->audio_codec != AV_CODEC_ID_NONE || !setup.audioCodec.empty());
  return !setup.videoDisabled &&
         (format->video_codec != AV_CODEC_ID_NONE || !setup.videoCodec.empty());
}

bool addPlan(const TranscodeSetup& setup, const AVOutputFormat* format, const char* path, int file,
             int stream, std::vector<StreamPlan>* plans) {
  const AVStream* in = setup.inputs[file].context->streams[stream];
  AVMediaType type = in->codecpar->codec_type;
  if (type != AVMEDIA_TYPE_AUDIO && type != AVMEDIA_TYPE_VIDEO) {
    std::fprintf(stderr, "Input stream #%d.%d is neither audio nor video; not mapped\n", file,
                 stream);
    return false;
  }
  const std::string& name = type == AVMEDIA_TYPE_AUDIO ? setup.audioCodec : setup.videoCodec;
  StreamPlan plan;
  plan.file = file;
  plan.stream = stream;
  plan.type = type;
  plan.copy = name == "copy";
  // Copying leaves the encoder null on purpose; the copy flag tells this apart from an encoder
  // that was not found.
  if (!plan.copy) plan.encoder = chooseEncoder(name, type, format, path);
  plans->push_back(plan);
  return true;
}

// True when `target` is the same file as one of the inputs: opening it for
// writing would truncate what is being read.
bool isAnInput(const TranscodeSetup& setup, const char* target) {
  struct stat out;
  // A target that does not exist yet cannot be one of the inputs.
  if (stat(target, &out) != 0) return false;
  for (const InputFile& input : setup.inputs) {
    const char* url = input.context->url;
    if (!url) continue;
    // stat wants a plain path, so FFmpeg's protocol prefix is cut: "file:/a/b.wav" becomes
    // "/a/b.wav".
    if (std::strncmp(url, "file:", 5) == 0) url += 5;
    struct stat in;
    // Device and inode identify the file itself, so a link or another spelling of the path is
    // caught as well.
    if (stat(url, &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino) return true;
  }
  return false;
}

// The first stream of `type` over all inputs; cover pictures are not video.
bool findFirst(const TranscodeSetup& setup, AVMediaType type, int* file, int* stream) {
  // Inputs are searched in the order they were opened; the results are written only when a stream
  // is found.
  for (size_t f = 0; f < setup.inputs.size(); ++f) {
    const AVFormatContext* ic = setup.inputs[f].context;
    for (unsigned s = 0; s < ic->nb_streams; ++s) {
      const AVStream* st = ic->streams[s];
      if (st->codecpar->codec_type != type || (st->disposition & AV_DISPOSITION_ATTACHED_PIC))
        continue;
      *file = static_cast<int>(f);
      *stream = static_cast<int>(s);
      return true;
    }
  }
  return false;
}

}  // namespace

std::unique_ptr<OutputFile> openOutputFile(const TranscodeSetup& setup, const char* path) {
  const char* target = std::strcmp(path, "-") == 0 ? "pipe:" : path;
  const AVOutputFormat* format =
      setup.forcedOutput ? setup.forcedOutput : av_guess_format(nullptr, target, nullptr);
  if (!format) {
    std::fprintf(stderr, "Unable to find a suitable output format for '%s'\n", target);
    return nullptr;
  }
  // From here on an early return destroys this object, which frees the context and closes the
  // file.
  auto out = std::make_unique<OutputFile>();
  if (avformat_alloc_output_context2(&out->context, format, nullptr, target) < 0) return nullptr;

  if (!setup.maps.empty()) {
    // The result is ignored: a mapped stream that is neither audio nor video is reported and left
    // out, and the other maps still count.
    for (const StreamMap& map : setup.maps)
      addPlan(setup, format, target, map.file, map.stream, &out->plans);
  } else {
    // Video goes first, so it becomes stream 0 when both types are present.
    for (AVMediaType type : {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO}) {
      int file = 0, stream = 0;
      if (wantsType(setup, format, type) && findFirst(setup, type, &file, &stream))
        addPlan(setup, format, target, file, stream, &out->plans);
    }
  }
  for (size_t i = 0; i < out->plans.size(); ++i) {
    if (!avformat_new_stream(out->context, nullptr)) return nullptr;
  }
  // The first input's tags are copied before the user's, so a user entry with the same key
  // replaces the copied one.
  av_dict_copy(&out->context->metadata, setup.inputs[0].context->metadata, 0);
  for (const auto& [key, value] : setup.metadata)
    av_dict_set(&out->context->metadata, key.c_str(), value.c_str(), 0);

  // Such formats write one file per picture and need a pattern like "img%03d.png".
  if ((format->flags & AVFMT_NEEDNUMBER) && !av_filename_number_test(target)) {
    std::fprintf(stderr, "%s: Invalid image sequence name\n", target);
    return nullptr;
  }
  if (!(format->flags & AVFMT_NOFILE)) {
    // This has to precede avio_open, which truncates the file.
    if (isAnInput(setup, target)) {
      std::fprintf(stderr, "Output file '%s' is one of the input files\n", target);
      return nullptr;
    }
    // An existing file is overwritten without a question.
    if (avio_open(&out->context->pb, target, AVIO_FLAG_WRITE) < 0) {
      std::fprintf(stderr, "Could not open '%s'\n", target);
      return nullptr;
    }
  }
  return out;
}

}  // namespace earmark::transcoder
