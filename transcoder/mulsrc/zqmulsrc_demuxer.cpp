// The "zqmulsrc" input format: a multi-source description read as one input.
#include "zqmulsrc.h"

#include "CZQMulScr.h"

#include <new>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

static_assert(LIBAVFORMAT_VERSION_MAJOR == 59,
              "AVInputFormat's callback fields are used directly; check them on a new libavformat");

namespace {

// The private data is just one pointer, because FFmpeg allocates it as raw zeroed memory and runs
// no constructor; the C++ object behind it is created and deleted here.
CZQMulScr*& reader(AVFormatContext* ctx) { return *static_cast<CZQMulScr**>(ctx->priv_data); }

int zqmulsrc_read_header(AVFormatContext* ctx) {
  CZQMulScr* r = new (std::nothrow) CZQMulScr;
  if (!r) return AVERROR(ENOMEM);
  reader(ctx) = r;
  int rc = r->read_header(ctx);
  if (rc < 0) {
    // FFmpeg does not call read_close after a failed read_header.
    delete r;
    reader(ctx) = nullptr;
  }
  return rc;
}

int zqmulsrc_read_packet(AVFormatContext* ctx, AVPacket* packet) {
  CZQMulScr* r = reader(ctx);
  return r ? r->read_packet(ctx, packet) : AVERROR_EOF;
}

int zqmulsrc_read_close(AVFormatContext* ctx) {
  // Clearing the pointer makes a second close do nothing and a later read report the end of the
  // file.
  if (CZQMulScr* r = reader(ctx)) {
    r->read_close(ctx);
    delete r;
    reader(ctx) = nullptr;
  }
  return 0;
}

AVInputFormat makeFormat() {
  AVInputFormat f{};
  f.name = "zqmulsrc";
  f.long_name = "zqmulsrc";
  // This flag tells libavformat not to open the input itself, so the reader gets a context without
  // an I/O handle.
  f.flags = AVFMT_NOFILE;
  f.priv_data_size = sizeof(CZQMulScr*);
  f.read_header = zqmulsrc_read_header;
  f.read_packet = zqmulsrc_read_packet;
  f.read_close = zqmulsrc_read_close;
  return f;
}

// Filled during static initialisation, so other static initialisers must not rely on its fields.
const AVInputFormat g_zqmulsrc = makeFormat();

}  // namespace

extern "C" const AVInputFormat* zq_mulsrc_input_format(void) { return &g_zqmulsrc; }
