/*
 * Remuxes a finished fragmented MP4 into a standard one without encoding again. The copy goes to a
 * hidden file in the same folder and is renamed over the recording only once it is complete, so a
 * failed pass leaves the recording as it was. The hidden name carries the process id, which
 * removeInterruptedPasses later reads to delete copies whose process is gone; passName and
 * passOwner must therefore agree on the format.
 */
#include "mp4_faststart.h"

#include "file_tags.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace earmark::encoder {
namespace {

constexpr const char* kFragmentedMuxers[] = {"mp4", "ipod", "mov"};
constexpr const char* kPassMarker = ".faststart-";

std::string averror(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {0};
  av_strerror(code, text, sizeof text);
  return text;
}

// AVERROR codes are negated errno values, while FFmpeg's own codes, such as AVERROR_EOF, lie far
// below -4096 and become EIO.
int errnoOf(int averr) { return (averr < 0 && averr > -4096) ? -averr : EIO; }

// "a.m4a" gives "." and "/a.m4a" gives "/", so the result is never an empty folder name for such
// paths.
std::string folderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ".NAME.faststart-PID.EXT": hidden, with the writer's process, and with the
// extension that the muxer expects.
std::string passName(const std::string& path) {
  // For process 812, "/rec/a.m4a" becomes "/rec/.a.m4a.faststart-812.m4a". Staying in the same
  // folder keeps the later rename on one file system.
  std::string folder = folderOf(path), base = baseOf(path);
  size_t dot = base.find_last_of('.');
  std::string extension = dot == std::string::npos ? std::string() : base.substr(dot);
  return (folder == "/" ? "" : folder) + "/." + base + kPassMarker + std::to_string(getpid()) +
         extension;
}

// The writing process of a hidden pass file, or 0 when the name is not one.
pid_t passOwner(const char* name) {
  if (name[0] != '.') return 0;
  const char* marker = std::strstr(name, kPassMarker);
  if (!marker || marker == name + 1) return 0;
  const char* digits = marker + std::strlen(kPassMarker);
  // The last marker counts, since the recording's own name may contain one too.
  while (const char* again = std::strstr(digits, kPassMarker))
    digits = again + std::strlen(kPassMarker);
  if (!*digits || *digits == '.') return 0;
  long pid = 0;
  for (const char* d = digits; *d && *d != '.'; ++d) {
    // Testing pid before it is multiplied keeps it below about 42 million, so neither long nor
    // pid_t can overflow.
    if (*d < '0' || *d > '9' || pid > 1 << 22) return 0;
    pid = pid * 10 + (*d - '0');
  }
  return pid_t(pid);
}

struct Pass {
  AVFormatContext* in = nullptr;
  AVFormatContext* out = nullptr;
  AVPacket* packet = nullptr;
  // Runs on every return from copyStreams, early ones included. The I/O context is closed first
  // because avformat_free_context does not close it.
  ~Pass() {
    av_packet_free(&packet);
    avformat_close_input(&in);
    if (out) {
      if (out->pb) avio_closep(&out->pb);
      avformat_free_context(out);
    }
  }
};

bool copyStreams(const std::string& from, const std::string& to, const AVOutputFormat* muxer,
                 const FileTags& tags, std::string* error, int* code) {
  auto fail = [&](const std::string& what, int rc) {
    *error = what + ": " + averror(rc);
    *code = errnoOf(rc);
    return false;
  };
  Pass p;
  int rc = avformat_open_input(&p.in, from.c_str(), nullptr, nullptr);
  if (rc < 0) return fail("cannot read the recording back", rc);
  if ((rc = avformat_find_stream_info(p.in, nullptr)) < 0)
    return fail("cannot read the recording back", rc);
  if ((rc = avformat_alloc_output_context2(&p.out, muxer, nullptr, to.c_str())) < 0)
    return fail("cannot set up the standard file", rc);
  av_dict_copy(&p.out->metadata, p.in->metadata, 0);
  for (unsigned i = 0; i < p.in->nb_streams; ++i) {
    AVStream* s = avformat_new_stream(p.out, nullptr);
    if (!s) return fail("cannot set up the standard file", AVERROR(ENOMEM));
    if ((rc = avcodec_parameters_copy(s->codecpar, p.in->streams[i]->codecpar)) < 0)
      return fail("cannot set up the standard file", rc);
    // Tags belong to the source container; 0 lets the output muxer choose one that it accepts.
    s->codecpar->codec_tag = 0;
    s->time_base = p.in->streams[i]->time_base;
    av_dict_copy(&s->metadata, p.in->streams[i]->metadata, 0);
  }
  // Up to this count, stream indexes are the same in input and output. The cover comes next, so a
  // packet from an input stream found only later must be skipped or it would land there.
  const unsigned copied = p.in->nb_streams;
  // Set after the metadata was copied from the recording, so the given tags win over it.
  setTagMetadata(p.out, tags);
  const int coverStream = addCoverStream(p.out, tags);
  if ((rc = avio_open(&p.out->pb, to.c_str(), AVIO_FLAG_WRITE)) < 0)
    return fail("cannot create " + to, rc);
  AVDictionary* options = nullptr;
  av_dict_set(&options, "movflags", "+faststart", 0);
  rc = avformat_write_header(p.out, &options);
  av_dict_free(&options);
  if (rc < 0) return fail("cannot write the standard file", rc);
  if (coverStream >= 0 && (rc = writeCoverPacket(p.out, coverStream, tags)) < 0)
    return fail("cannot write the cover", rc);
  p.packet = av_packet_alloc();
  if (!p.packet) return fail("cannot write the standard file", AVERROR(ENOMEM));
  while ((rc = av_read_frame(p.in, p.packet)) >= 0) {
    const unsigned index = unsigned(p.packet->stream_index);
    if (index >= copied) {
      av_packet_unref(p.packet);
      continue;
    }
    // Writing the header may have changed the output's time base, so it is read from the stream
    // here: 22050 at 1/44100 becomes 45000 at 1/90000.
    av_packet_rescale_ts(p.packet, p.in->streams[index]->time_base,
                         p.out->streams[index]->time_base);
    // The byte position in the source means nothing in the new file; -1 marks it as unknown.
    p.packet->pos = -1;
    rc = av_write_frame(p.out, p.packet);
    av_packet_unref(p.packet);
    if (rc < 0) return fail("cannot write the standard file", rc);
  }
  // The loop stops on any negative code, but only the end of the file means that everything was
  // copied. Other codes must fail, or a shortened copy would replace the recording.
  if (rc != AVERROR_EOF) return fail("cannot read the recording back", rc);
  if ((rc = av_write_trailer(p.out)) < 0) return fail("cannot finish the standard file", rc);
  // Closing writes out what is still buffered, so its result counts before the copy may replace
  // the recording.
  if ((rc = avio_closep(&p.out->pb)) < 0 || (p.out->pb && p.out->pb->error < 0))
    return fail("cannot finish the standard file", rc);
  return true;
}

}  // namespace

bool writesFragmented(const AVOutputFormat* muxer) {
  if (!muxer || !muxer->name) return false;
  for (const char* name : kFragmentedMuxers)
    if (std::strcmp(muxer->name, name) == 0) return true;
  return false;
}

void setFragmentedOptions(AVDictionary** options) {
  // empty_moov puts an index without samples at the front, and each fragment then describes its
  // own. frag_duration is in microseconds, so 500000 is half a second.
  av_dict_set(options, "movflags", "+frag_keyframe+empty_moov+default_base_moof", 0);
  av_dict_set(options, "frag_duration", "500000", 0);
}

bool rewriteAsStandardMp4(const std::string& path, const AVOutputFormat* muxer,
                          const FileTags& tags, std::string* error, int* code) {
  const std::string temp = passName(path);
  if (!copyStreams(path, temp, muxer, tags, error, code)) {
    unlink(temp.c_str());
    return false;
  }
  // copyStreams has closed both files by now, and rename swaps the name in one step: readers find
  // either the old file or the complete new one.
  if (rename(temp.c_str(), path.c_str()) != 0) {
    *code = errno;
    *error =
        "cannot replace the recording with its standard form: " + std::string(std::strerror(errno));
    unlink(temp.c_str());
    return false;
  }
  return true;
}

// Looks at the whole folder, so leftovers of other recordings go as well.
void removeInterruptedPasses(const std::string& path) {
  const std::string folder = folderOf(path);
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (dirent* e = readdir(dir)) {
    pid_t owner = passOwner(e->d_name);
    // Another writer in this process may be in the middle of its own pass.
    if (owner <= 0 || owner == getpid()) continue;
    // Signal 0 only tests whether the process exists. A refusal such as EPERM means that it does,
    // so only ESRCH allows the deletion.
    if (kill(owner, 0) == 0 || errno != ESRCH) continue;
    unlinkat(dirfd(dir), e->d_name, 0);
  }
  closedir(dir);
}

}  // namespace earmark::encoder
