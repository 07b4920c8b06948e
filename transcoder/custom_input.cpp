#include "custom_input.h"

#include "filecat.h"
#include "zqmem.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace earmark::transcoder {

namespace {

constexpr int kBufferSize = 32768;

using Opener = std::unique_ptr<ByteSource> (*)(const char* url, zq_host_callback callback,
                                               int* error);

std::unique_ptr<ByteSource> openFileConcat(const char* url, zq_host_callback, int* error) {
  auto source = std::make_unique<FileConcat>();
  *error = source->open(url, AVIO_FLAG_READ);
  // On failure the half-opened source is destroyed here and the caller sees just the error code.
  return *error < 0 ? nullptr : std::move(source);
}

std::unique_ptr<ByteSource> openZqMem(const char* url, zq_host_callback callback, int* error) {
  auto source = std::make_unique<ZqMemStream>();
  *error = source->open(callback, url, AVIO_FLAG_READ);
  return *error < 0 ? nullptr : std::move(source);
}

struct Scheme {
  const char* prefix;
  Opener open;
};

constexpr Scheme kSchemes[] = {
    {"zqcat:", openFileConcat},
    {"zqmem:", openZqMem},
};

const Scheme* schemeOf(const char* url) {
  for (const Scheme& s : kSchemes)
    if (std::strncmp(url, s.prefix, std::strlen(s.prefix)) == 0) return &s;
  return nullptr;
}

// The protocols' "no more data" results (0, and -1 once past the end) are
// AVERROR_EOF to FFmpeg; other negative results are I/O errors.
int readPacket(void* opaque, uint8_t* buffer, int size) {
  auto* source = static_cast<ByteSource*>(opaque);
  int n = source->read(buffer, size);
  if (n == 0 || (n == -1 && source->atEnd())) return AVERROR_EOF;
  return n < 0 ? AVERROR(EIO) : n;
}

int64_t seekStream(void* opaque, int64_t offset, int whence) {
  auto* source = static_cast<ByteSource*>(opaque);
  // AVSEEK_FORCE is a hint bit that FFmpeg may add to whence. Left in, it would keep the source
  // from matching SEEK_SET and the like.
  int64_t r = source->seek(offset, whence & ~AVSEEK_FORCE);
  return r < 0 ? AVERROR(EIO) : r;
}

}  // namespace

bool CustomInput::handles(const char* url) { return url && schemeOf(url); }

std::unique_ptr<CustomInput> CustomInput::open(const char* url, zq_host_callback callback,
                                               int* error) {
  const Scheme* scheme = schemeOf(url);
  if (!scheme) {
    *error = AVERROR_PROTOCOL_NOT_FOUND;
    return nullptr;
  }
  std::unique_ptr<ByteSource> source = scheme->open(url, callback, error);
  if (!source) return nullptr;
  std::unique_ptr<CustomInput> input(new CustomInput(std::move(source)));
  if (!input->io_) {
    *error = AVERROR(ENOMEM);
    return nullptr;
  }
  *error = 0;
  return input;
}

CustomInput::CustomInput(std::unique_ptr<ByteSource> source) : source_(std::move(source)) {
  auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
  if (!buffer) return;
  // The context keeps a raw pointer to the source. Without a seek callback FFmpeg treats the input
  // as a non-seekable stream.
  io_ = avio_alloc_context(buffer, kBufferSize, 0, source_.get(), readPacket, nullptr,
                           source_->seekable() ? seekStream : nullptr);
  if (!io_) av_free(buffer);
}

CustomInput::~CustomInput() {
  if (io_) {
    // FFmpeg may have replaced the buffer given at creation, so the context's current one is
    // freed. avio_context_free does not release it. source_ is still alive at this point, as
    // members are destroyed after this body.
    av_freep(&io_->buffer);
    avio_context_free(&io_);
  }
}

}  // namespace earmark::transcoder
