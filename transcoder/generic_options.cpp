// The generic options of a run: names the option table does not know, applied to
// default codec, format and scaler contexts as the tool's default handler does.
#include "transcode_setup.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace earmark::transcoder {

namespace {

// The option flag a codec option must carry to apply to a media type; 0: none.
int typeFlag(int type) {
  switch (type) {
    case AVMEDIA_TYPE_VIDEO:
      return AV_OPT_FLAG_VIDEO_PARAM;
    case AVMEDIA_TYPE_AUDIO:
      return AV_OPT_FLAG_AUDIO_PARAM;
    case AVMEDIA_TYPE_SUBTITLE:
      return AV_OPT_FLAG_SUBTITLE_PARAM;
    default:
      return 0;
  }
}

AVMediaType prefixType(char prefix) {
  switch (prefix) {
    case 'a':
      return AVMEDIA_TYPE_AUDIO;
    case 'v':
      return AVMEDIA_TYPE_VIDEO;
    case 's':
      return AVMEDIA_TYPE_SUBTITLE;
    default:
      return AVMEDIA_TYPE_UNKNOWN;
  }
}

// Copies the entries of `values` whose option (found on `object`) has all `flags`.
AVDictionary* filtered(void* object, const AVDictionary* values, int flags) {
  AVDictionary* out = nullptr;
  const AVDictionaryEntry* e = nullptr;
  while ((e = av_dict_get(values, "", e, AV_DICT_IGNORE_SUFFIX))) {
    if (!flags || av_opt_find(object, e->key, nullptr, flags, 0))
      av_dict_set(&out, e->key, e->value, 0);
  }
  return out;
}

}  // namespace

GenericOptions::GenericOptions() {
  for (int t = 0; t < kTypes; ++t) {
    codec_[t] = avcodec_alloc_context3(nullptr);
    if (codec_[t]) codec_[t]->codec_type = static_cast<AVMediaType>(t);
  }
  format_ = avformat_alloc_context();
  scaler_ = sws_alloc_context();
  if (scaler_) {
    // A 16x16 scaler in the default pixel format with bicubic scaling.
    av_opt_set_int(scaler_, "srcw", 16, 0);
    av_opt_set_int(scaler_, "srch", 16, 0);
    av_opt_set_int(scaler_, "dstw", 16, 0);
    av_opt_set_int(scaler_, "dsth", 16, 0);
    av_opt_set_int(scaler_, "src_format", AV_PIX_FMT_YUV420P, 0);
    av_opt_set_int(scaler_, "dst_format", AV_PIX_FMT_YUV420P, 0);
    av_opt_set(scaler_, "sws_flags", "bicubic", 0);
  }
}

GenericOptions::~GenericOptions() {
  for (int t = 0; t < kTypes; ++t) {
    avcodec_free_context(&codec_[t]);
    av_dict_free(&codecValues_[t]);
  }
  avformat_free_context(format_);
  av_dict_free(&formatValues_);
  sws_freeContext(scaler_);
}

int GenericOptions::setCodec(AVMediaType type, const char* name, const char* value) {
  int ret = av_opt_set(codec_[type], name, value, 0);
  if (ret >= 0) av_dict_set(&codecValues_[type], name, value, 0);
  return ret;
}

int GenericOptions::set(const char* name, const char* value) {
  bool found = false;
  int ret = 0;
  // A codec option applies to every media type whose flag it carries.
  for (int t = 0; t < kTypes; ++t) {
    int flag = typeFlag(t);
    if (!flag || !codec_[t] || !av_opt_find(codec_[t], name, nullptr, flag, 0)) continue;
    found = true;
    int r = setCodec(static_cast<AVMediaType>(t), name, value);
    if (r < 0) ret = r;
  }
  if (!found && format_ && av_opt_find(format_, name, nullptr, 0, 0)) {
    found = true;
    ret = av_opt_set(format_, name, value, 0);
    if (ret >= 0) av_dict_set(&formatValues_, name, value, 0);
  }
  if (!found && scaler_ && av_opt_find(scaler_, name, nullptr, 0, 0)) {
    found = true;
    ret = av_opt_set(scaler_, name, value, 0);  // read back through scalerFlags()
  }
  // "a", "v" or "s" before a codec option names its media type ("ab" is "b" for audio).
  if (!found && name[0] && name[1]) {
    AVMediaType type = prefixType(name[0]);
    if (type != AVMEDIA_TYPE_UNKNOWN && codec_[type] &&
        av_opt_find(codec_[type], name + 1, nullptr, typeFlag(type), 0)) {
      found = true;
      ret = setCodec(type, name + 1, value);
    }
  }
  return found ? ret : AVERROR_OPTION_NOT_FOUND;
}

AVDictionary* GenericOptions::codecOptions(AVMediaType type, int flags) const {
  if (type < 0 || type >= kTypes || !codec_[type]) return nullptr;
  return filtered(codec_[type], codecValues_[type], flags);
}

int64_t GenericOptions::codecValue(AVMediaType type, const char* name) const {
  int64_t v = 0;
  if (type >= 0 && type < kTypes && codec_[type]) av_opt_get_int(codec_[type], name, 0, &v);
  return v;
}

AVDictionary* GenericOptions::formatOptions(int flags) const {
  return format_ ? filtered(format_, formatValues_, flags) : nullptr;
}

int GenericOptions::scalerFlags() const {
  int64_t flags = SWS_BICUBIC;
  if (scaler_) av_opt_get_int(scaler_, "sws_flags", 0, &flags);
  return static_cast<int>(flags);
}

}  // namespace earmark::transcoder
