/*
 * Turns a FileTags into what an FFmpeg muxer can store: texts become metadata on the output
 * context, and the cover becomes an extra video stream that holds one packet. The order of calls
 * matters: metadata and the cover stream must be in place before the header is written, and the
 * cover packet follows it, using the index that addCoverStream returned. The cover's kind and
 * dimensions are read from its own bytes, without decoding the picture.
 */
#include "file_tags.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace earmark::encoder {
namespace {

constexpr const char* kTaggedMuxers[] = {"mp3", "ogg", "oga", "opus", "flac", "mp4", "ipod", "mov"};
constexpr const char* kCoverMuxers[] = {"mp3", "flac", "mp4", "ipod", "mov"};

// The whole name must match, and a null muxer or one without a name matches nothing.
template <size_t N>
bool named(const AVOutputFormat* muxer, const char* const (&names)[N]) {
  if (!muxer || !muxer->name) return false;
  for (const char* name : names)
    if (std::strcmp(muxer->name, name) == 0) return true;
  return false;
}

// Goes by the leading signature bytes alone. The image must be longer than its signature, so an
// empty string gives AV_CODEC_ID_NONE.
AVCodecID imageCodec(const std::string& bytes) {
  static const unsigned char kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  static const unsigned char kJpeg[] = {0xFF, 0xD8, 0xFF};
  if (bytes.size() > sizeof kPng && std::memcmp(bytes.data(), kPng, sizeof kPng) == 0)
    return AV_CODEC_ID_PNG;
  if (bytes.size() > sizeof kJpeg && std::memcmp(bytes.data(), kJpeg, sizeof kJpeg) == 0)
    return AV_CODEC_ID_MJPEG;
  return AV_CODEC_ID_NONE;
}

// The caller must have checked that at + bytes lies within b. The cast stops bytes from 0x80 up
// being sign-extended: 0x02 0x80 gives 640.
uint32_t bigEndian(const std::string& b, size_t at, size_t bytes) {
  uint32_t v = 0;
  for (size_t i = 0; i < bytes; ++i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}

// The picture's size from its header (PNG's IHDR, JPEG's frame marker): the
// muxers want dimensions; 0 when they cannot be found.
void imageSize(const std::string& b, AVCodecID codec, int* width, int* height) {
  *width = *height = 0;
  if (codec == AV_CODEC_ID_PNG) {
    // The 8-byte signature, the chunk length and the chunk type take 16 bytes; width and height
    // follow as 4 bytes each, hence 24.
    if (b.size() < 24) return;
    *width = int(bigEndian(b, 16, 4));
    *height = int(bigEndian(b, 20, 4));
    return;
  }
  // Starts behind the two-byte start marker. Nine bytes cover the marker (2), length (2), sample
  // precision (1), height (2) and width (2).
  for (size_t at = 2; at + 9 <= b.size();) {
    if (static_cast<unsigned char>(b[at]) != 0xFF) return;
    const unsigned marker = static_cast<unsigned char>(b[at + 1]);
    const size_t length = bigEndian(b, at + 2, 2);
    // C4, C8 and CC lie inside the range of frame markers but carry no dimensions.
    const bool frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      *height = int(bigEndian(b, at + 5, 2));
      *width = int(bigEndian(b, at + 7, 2));
      return;
    }
    // The length counts its own two bytes but not the marker's. Even a length of 0 moves on by 2,
    // so the loop ends.
    at += 2 + length;
  }
}

}  // namespace

bool muxerTakesTags(const AVOutputFormat* muxer) { return named(muxer, kTaggedMuxers); }
bool muxerTakesCover(const AVOutputFormat* muxer) { return named(muxer, kCoverMuxers); }

void setTagMetadata(AVFormatContext* output, const FileTags& tags) {
  const struct {
    const char* key;
    const std::string& value;
  } texts[] = {{"title", tags.title}, {"artist", tags.artist}, {"album", tags.album}};
  // An empty text leaves an entry that is already in the metadata as it is; a non-empty one
  // replaces it.
  for (const auto& t : texts)
    if (!t.value.empty()) av_dict_set(&output->metadata, t.key, t.value.c_str(), 0);
  if (tags.trackNumber > 0) av_dict_set_int(&output->metadata, "track", tags.trackNumber, 0);
}

int addCoverStream(AVFormatContext* output, const FileTags& tags) {
  const AVCodecID codec = imageCodec(tags.coverImage);
  if (codec == AV_CODEC_ID_NONE) return -1;
  int width = 0, height = 0;
  imageSize(tags.coverImage, codec, &width, &height);
  // Checked before the stream is created, so a refused picture leaves no stray stream in the
  // output.
  if (width <= 0 || height <= 0) return -1;
  AVStream* picture = avformat_new_stream(output, nullptr);
  if (!picture) return -1;
  picture->disposition = AV_DISPOSITION_ATTACHED_PIC;
  picture->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  picture->codecpar->codec_id = codec;
  picture->codecpar->width = width;
  picture->codecpar->height = height;
  picture->time_base = AVRational{1, 90000};
  return picture->index;
}

int writeCoverPacket(AVFormatContext* output, int streamIndex, const FileTags& tags) {
  AVPacket* packet = av_packet_alloc();
  if (!packet) return AVERROR(ENOMEM);
  int rc = av_new_packet(packet, int(tags.coverImage.size()));
  if (rc >= 0) {
    std::memcpy(packet->data, tags.coverImage.data(), tags.coverImage.size());
    packet->stream_index = streamIndex;
    packet->flags |= AV_PKT_FLAG_KEY;
    packet->pts = packet->dts = 0;
    rc = av_write_frame(output, packet);
  }
  // av_write_frame leaves the packet with its caller, so it is freed here whether or not the write
  // succeeded.
  av_packet_free(&packet);
  return rc;
}

std::string readCoverFile(const std::string& path, size_t maxBytes, std::string* why) {
  // Non-blocking: a FIFO in its place must not hang the recording.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (why) *why = std::strerror(errno);
    return {};
  }
  std::string bytes;
  struct stat st {};
  // The check is made on the open descriptor, so it concerns the very file that is read below, and
  // the size is known before memory is reserved for it.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (why) *why = "not a regular file";
  } else if (uint64_t(st.st_size) > maxBytes) {
    if (why) *why = "larger than " + std::to_string(maxBytes) + " bytes";
  } else {
    bytes.resize(size_t(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd, &bytes[got], bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += size_t(n);
    }
    bytes.resize(got);  // a file that shrank meanwhile gives what it held
  }
  ::close(fd);
  return bytes;
}

}  // namespace earmark::encoder
