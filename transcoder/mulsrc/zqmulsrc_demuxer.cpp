// The "zqmulsrc" input format. The reader behind it is not there yet, so the
// header fails and the input is not opened.
#include "zqmulsrc.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

static_assert(LIBAVFORMAT_VERSION_MAJOR == 59,
              "AVInputFormat's callback fields are used directly; check them on a new libavformat");

namespace {

int zqmulsrcReadHeader(AVFormatContext*) { return AVERROR(ENOSYS); }
int zqmulsrcReadPacket(AVFormatContext*, AVPacket*) { return AVERROR_EOF; }
int zqmulsrcReadClose(AVFormatContext*) { return 0; }

AVInputFormat makeFormat() {
  AVInputFormat f{};
  f.name = "zqmulsrc";
  f.long_name = "multi-source description";
  f.flags = AVFMT_NOFILE;
  f.priv_data_size = sizeof(void*);
  f.read_header = zqmulsrcReadHeader;
  f.read_packet = zqmulsrcReadPacket;
  f.read_close = zqmulsrcReadClose;
  return f;
}

const AVInputFormat g_zqmulsrc = makeFormat();

}  // namespace

extern "C" const AVInputFormat* zq_mulsrc_input_format(void) { return &g_zqmulsrc; }
