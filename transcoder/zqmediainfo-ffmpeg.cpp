// The media probe over libavformat.
#include "zqmediainfo.h"

#include "zqmulsrc.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
}

namespace {

constexpr int kHeadBytes = 1024;

struct FormatCode {
  const char* name;
  int code;
};

// Format names compared without regard to case.
constexpr FormatCode kFormatCodes[] = {
    {"avi", ZQ_MEDIA_AVI},
    {"asf", ZQ_MEDIA_ASF},
    {"rm", ZQ_MEDIA_RM},
    {"flv", ZQ_MEDIA_FLV},
    {"mpeg", ZQ_MEDIA_MPEG},
    {"mpeg1video", ZQ_MEDIA_MPEG1VIDEO},
    {"mpeg2video", ZQ_MEDIA_MPEG2VIDEO},
    {"mp3", ZQ_MEDIA_MP3},
    {"ac3", ZQ_MEDIA_AC3},
    {"matroska", ZQ_MEDIA_MATROSKA},
};

// Names this FFmpeg gives where the table has older ones.
constexpr struct {
  const char* current;
  const char* table;
} kFormatRenames[] = {
    {"matroska,webm", "matroska"},
};

// An open or read that runs longer than this is ended.
constexpr auto kProbeTimeLimit = std::chrono::seconds(10);
constexpr int kIoBufferSize = 64 * 1024;

// Opens `path` for reading only when it is a regular file. O_NONBLOCK, since
// opening a FIFO would block before any check; the check is made on the
// descriptor that is then read. -1 otherwise.
int openRegularFile(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A probed file read through an AVIOContext over its checked descriptor
// (FFmpeg 5.1 has no protocol for an open descriptor), with the time limit
// as the context's interrupt callback.
struct OpenedInput {
  AVFormatContext* context = nullptr;
  AVIOContext* io = nullptr;
  int fd = -1;
  std::chrono::steady_clock::time_point deadline;

  ~OpenedInput() {
    avformat_close_input(&context);
    if (io) av_freep(&io->buffer);
    avio_context_free(&io);
    if (fd >= 0) ::close(fd);
  }

  static int readPacket(void* opaque, uint8_t* buffer, int size) {
    auto* self = static_cast<OpenedInput*>(opaque);
    // FFmpeg asks the interrupt callback in its own protocols' reads, not in
    // a custom AVIOContext's: the limit is checked here for every read.
    if (interrupted(self)) return AVERROR_EXIT;
    for (;;) {
      const ssize_t n = ::read(self->fd, buffer, static_cast<size_t>(size));
      if (n > 0) return static_cast<int>(n);
      if (n == 0) return AVERROR_EOF;
      if (errno != EINTR) return AVERROR(errno);
    }
  }
  static int64_t seekTo(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<OpenedInput*>(opaque);
    if (whence == AVSEEK_SIZE) {
      struct stat st;
      return fstat(self->fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : AVERROR(errno);
    }
    const off_t at = lseek(self->fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : static_cast<int64_t>(at);
  }
  static int interrupted(void* opaque) {
    return std::chrono::steady_clock::now() > static_cast<OpenedInput*>(opaque)->deadline;
  }
};

const AVInputFormat* findFormat(const char* name) {
  if (!name || !*name) return nullptr;
  if (std::strcmp(name, "zqmulsrc") == 0) return zq_mulsrc_input_format();
  return av_find_input_format(name);
}

// Opens and reads the stream information; the stream count or -1. Only a
// regular file is opened, and an open that takes longer than the limit ends.
int openInput(const char* path, const char* format, OpenedInput* input) {
  if (!path || !*path) return -1;
  input->fd = openRegularFile(path);
  if (input->fd < 0) return -1;
  input->deadline = std::chrono::steady_clock::now() + kProbeTimeLimit;
  input->context = avformat_alloc_context();
  if (!input->context) return -1;
  input->context->interrupt_callback = {&OpenedInput::interrupted, input};
  const AVInputFormat* forced = findFormat(format);
  // A format that opens its own files (the multi-source description) gets the path.
  if (!forced || !(forced->flags & AVFMT_NOFILE)) {
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    if (!buffer) return -1;
    input->io = avio_alloc_context(buffer, kIoBufferSize, 0, input, &OpenedInput::readPacket,
                                   nullptr, &OpenedInput::seekTo);
    if (!input->io) {
      av_free(buffer);
      return -1;
    }
    input->context->pb = input->io;
  }
  // On failure avformat_open_input frees the context and nulls it.
  if (avformat_open_input(&input->context, path, forced, nullptr) < 0) return -1;
  if (avformat_find_stream_info(input->context, nullptr) < 0) return -1;
  return static_cast<int>(input->context->nb_streams);
}

void copyText(char (&to)[128], const char* from) {
  std::snprintf(to, sizeof to, "%s", from ? from : "");
}

int pcmBitsPerSample(AVCodecID id) {
  switch (id) {
    case AV_CODEC_ID_PCM_S16LE:
    case AV_CODEC_ID_PCM_S16BE:
    case AV_CODEC_ID_PCM_U16LE:
    case AV_CODEC_ID_PCM_U16BE:
      return 16;
    case AV_CODEC_ID_PCM_S8:
    case AV_CODEC_ID_PCM_U8:
    case AV_CODEC_ID_PCM_MULAW:
    case AV_CODEC_ID_PCM_ALAW:
      return 8;
    case AV_CODEC_ID_PCM_S32LE:
    case AV_CODEC_ID_PCM_S32BE:
    case AV_CODEC_ID_PCM_U32LE:
    case AV_CODEC_ID_PCM_U32BE:
      return 32;
    case AV_CODEC_ID_PCM_S24LE:
    case AV_CODEC_ID_PCM_S24BE:
    case AV_CODEC_ID_PCM_U24LE:
    case AV_CODEC_ID_PCM_U24BE:
    case AV_CODEC_ID_PCM_S24DAUD:
      return 24;
    default:
      return 0;
  }
}

void fillCodecName(const AVStream* st, myStreamInfo* entry) {
  const AVCodecParameters* par = st->codecpar;
  // MP1 and MP2 have codec ids of their own here, so their decoders name them.
  if (const AVCodec* decoder = avcodec_find_decoder(par->codec_id)) {
    copyText(entry->codec_name, decoder->name);
  } else if (par->codec_id == AV_CODEC_ID_MPEG2TS) {
    copyText(entry->codec_name, "mpeg2ts");
  } else if (par->codec_id != AV_CODEC_ID_NONE) {
    copyText(entry->codec_name, avcodec_get_name(par->codec_id));
  } else if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
    unsigned tag = par->codec_tag;
    std::snprintf(entry->codec_name, sizeof entry->codec_name, "%c%c%c%c", tag & 0xff,
                  (tag >> 8) & 0xff, (tag >> 16) & 0xff, (tag >> 24) & 0xff);
  } else {
    std::snprintf(entry->codec_name, sizeof entry->codec_name, "0x%04x", par->codec_tag);
  }
}

void fillStream(const AVStream* st, myStreamInfo* entry) {
  std::memset(entry, 0, sizeof *entry);
  const AVCodecParameters* par = st->codecpar;
  entry->codec_id = par->codec_id;
  entry->stream_id = st->id;
  fillCodecName(st, entry);
  int bitRate = static_cast<int>(par->bit_rate);
  switch (par->codec_type) {
    case AVMEDIA_TYPE_VIDEO: {
      copyText(entry->kind, "Video");
      if (par->format >= 0)
        copyText(entry->pix_fmt, av_get_pix_fmt_name(static_cast<AVPixelFormat>(par->format)));
      entry->width = par->width;
      entry->height = par->height;
      entry->bit_rate = bitRate;
      // No real frame rate: the average one (there is no codec time base here).
      AVRational rate =
          st->r_frame_rate.num && st->r_frame_rate.den ? st->r_frame_rate : st->avg_frame_rate;
      entry->frame_rate = rate.num && rate.den ? static_cast<float>(av_q2d(rate)) : 0.0f;
      break;
    }
    case AVMEDIA_TYPE_AUDIO: {
      copyText(entry->kind, "Audio");
      entry->channels = par->ch_layout.nb_channels;
      entry->sample_rate = par->sample_rate;
      int bits = pcmBitsPerSample(par->codec_id);
      entry->bit_rate = bits ? par->sample_rate * entry->channels * bits : bitRate;
      break;
    }
    case AVMEDIA_TYPE_DATA:
      copyText(entry->kind, "Data");
      entry->bit_rate = bitRate;
      break;
    case AVMEDIA_TYPE_SUBTITLE:
      copyText(entry->kind, "Subtitle");
      entry->bit_rate = bitRate;
      break;
    default:
      copyText(entry->kind, "UnKnown");
      break;
  }
}

void fillRecord(const AVFormatContext* ic, myMediaInfo* info) {
  copyText(info->format_name, ic->iformat->name);
  info->duration = ic->duration != AV_NOPTS_VALUE ? ic->duration : 0;
  info->start_time = ic->start_time != AV_NOPTS_VALUE ? ic->start_time : 0;
  info->bit_rate = static_cast<int>(ic->bit_rate);
  info->nb_streams = static_cast<int>(ic->nb_streams);
  for (unsigned i = 0; i < ic->nb_streams; ++i) fillStream(ic->streams[i], &info->streams[i]);
}

const char* extensionOf(const char* path) {
  const char* slash = std::strrchr(path, '/');
  const char* name = slash ? slash + 1 : path;
  const char* dot = std::strrchr(name, '.');
  return dot ? dot + 1 : "";
}

int typeCode(const myMediaInfo* info, const char* path, const unsigned char* head) {
  const char* name = info->format_name;
  for (const auto& rename : kFormatRenames)
    if (strcasecmp(name, rename.current) == 0) name = rename.table;
  const myStreamInfo* video = nullptr;
  for (int i = 0; i < info->nb_streams && !video; ++i)
    if (strcasecmp(info->streams[i].kind, "Video") == 0) video = &info->streams[i];
  // Raw MPEG video is one demuxer here; its codec tells MPEG-1 from MPEG-2.
  if (strcasecmp(name, "mpegvideo") == 0 && video)
    name = video->codec_id == AV_CODEC_ID_MPEG2VIDEO ? "mpeg2video" : "mpeg1video";

  int code = ZQ_MEDIA_UNKNOWN;
  for (const FormatCode& entry : kFormatCodes)
    if (strcasecmp(name, entry.name) == 0) code = entry.code;
  if (code == ZQ_MEDIA_MPEG) {
    for (int i = 0; i < info->nb_streams; ++i)
      if (strcasecmp(info->streams[i].kind, "Video") == 0 &&
          std::strcmp(info->streams[i].codec_name, "mpeg2video") == 0)
        code = ZQ_MEDIA_MPEG2;
  }
  if (code == ZQ_MEDIA_UNKNOWN && std::strstr(name, ",mp4")) {
    const char* ext = extensionOf(path);
    code = strcasecmp(ext, "3gp") == 0 || strcasecmp(ext, "3g2") == 0 ? ZQ_MEDIA_3GP : ZQ_MEDIA_MP4;
  }
  if (std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "CDXA", 4) == 0)
    code = code == ZQ_MEDIA_MPEG ? ZQ_MEDIA_CDXA_MPEG : ZQ_MEDIA_CDXA_OTHER;
  return code;
}

// The first 1024 bytes of the file; false when it has fewer, cannot be read
// or is not a regular file.
bool readHead(const char* path, unsigned char (&head)[kHeadBytes]) {
  const int fd = openRegularFile(path);
  if (fd < 0) return false;
  size_t got = 0;
  while (got < kHeadBytes) {
    const ssize_t n = ::read(fd, head + got, kHeadBytes - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  return got == kHeadBytes;
}

}  // namespace

extern "C" int ZQGetMediaFileInfo(const char* path, myMediaInfo* info, const char* format) {
  OpenedInput input;
  int n = openInput(path, format, &input);
  if (n >= 0 && info) fillRecord(input.context, info);
  return n;
}

extern "C" int ZQGetMediaTypeEx_Ex(const char* path, myMediaInfo* info, int* type,
                                   const char* format) {
  if (!path || !*path) return -1;
  unsigned char head[kHeadBytes];
  if (!readHead(path, head)) return -1;
  int n = ZQGetMediaFileInfo(path, nullptr, format);
  if (!info) return n;
  if (!type) return -1;
  if (n <= 0) {
    *type = ZQ_MEDIA_UNKNOWN;
    return -1;
  }
  if (ZQGetMediaFileInfo(path, info, format) < 0) return -1;
  *type = typeCode(info, path, head);
  return n;
}

extern "C" int ZQGetMediaTypeEx(const char* path, myMediaInfo* info, int* type) {
  return ZQGetMediaTypeEx_Ex(path, info, type, nullptr);
}

// The same results as counting with ZQGetMediaTypeEx and then filling, with one open.
myMediaInfo* myGetMediaType(const char* path, int& type) {
  if (!path || !*path) return nullptr;
  unsigned char head[kHeadBytes];
  if (!readHead(path, head)) return nullptr;
  OpenedInput input;
  int n = openInput(path, nullptr, &input);
  if (n <= 0) return nullptr;
  auto* info =
      static_cast<myMediaInfo*>(std::calloc(1, sizeof(myMediaInfo) + n * sizeof(myStreamInfo)));
  if (!info) return nullptr;
  info->streams = reinterpret_cast<myStreamInfo*>(info + 1);
  fillRecord(input.context, info);
  type = typeCode(info, path, head);
  return info;
}
