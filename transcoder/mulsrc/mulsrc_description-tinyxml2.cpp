// Reads the multi-source description with tinyxml2.
#include "mulsrc_description.h"

#include <tinyxml2.h>

#include <strings.h>
#include <cerrno>
#include <climits>
#include <cstdlib>

extern "C" {
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
}

namespace {

// Picture sizes, rates and counts beyond these are taken as mistakes.
constexpr long kMaxSampleRate = 768000;
constexpr long kMaxChannels = 64;
constexpr long kMaxPictureSide = 16384;
constexpr AVRational kMinFrameRate = {1, 100};
constexpr AVRational kMaxFrameRate = {1000, 1};

// A missing attribute and an empty one both come back as null, so callers need one test for "not
// given". The text belongs to the XML document and is valid only while that document lives.
const char* textAttribute(const tinyxml2::XMLElement* e, const char* name) {
  const char* v = e->Attribute(name);
  return v && *v ? v : nullptr;
}

// A whole number the way atol reads it (leading blanks, sign, digits, anything
// after ignored; no number gives 0); out of [lo, hi] keeps `fallback`.
int numberAttribute(const tinyxml2::XMLElement* e, const char* name, long lo, long hi,
                    int fallback) {
  const char* v = textAttribute(e, name);
  if (!v) return fallback;
  // strtoll reports overflow only through errno and does not clear it, so a leftover ERANGE would
  // make a good number look too large.
  errno = 0;
  long long n = std::strtoll(v, nullptr, 10);
  // With a range of 1 to 64, "6ch" gives 6, while "abc" reads as 0 and keeps the fallback.
  if (errno == ERANGE || n < lo || n > hi) return fallback;
  return static_cast<int>(n);
}

// The values already in the group serve as fallbacks, so a bad attribute leaves its default
// standing.
void readAudioGroup(const tinyxml2::XMLElement* e, mulsrc_group_desc* g) {
  g->sample_rate = numberAttribute(e, "sample_rate", 1, kMaxSampleRate, g->sample_rate);
  g->channels = numberAttribute(e, "channels", 1, kMaxChannels, g->channels);
  if (const char* name = textAttribute(e, "sample_fmt")) {
    // A planar name is accepted but stored as its packed twin: "fltp" becomes flt.
    AVSampleFormat f = av_get_sample_fmt(name);
    // Chunks are handed out as one interleaved buffer.
    if (f != AV_SAMPLE_FMT_NONE) g->sample_fmt = av_get_packed_sample_fmt(f);
  }
}

// Hardware surfaces, bit-packed and palette formats are refused, as is a value for which FFmpeg
// has no descriptor.
bool usablePixelFormat(AVPixelFormat f) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(f);
  return d &&
         !(d->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_PAL));
}

void readVideoGroup(const tinyxml2::XMLElement* e, mulsrc_group_desc* g) {
  g->width = numberAttribute(e, "width", 1, kMaxPictureSide, g->width);
  g->height = numberAttribute(e, "height", 1, kMaxPictureSide, g->height);
  if (const char* name = textAttribute(e, "pix_fmt")) {
    AVPixelFormat f = av_get_pix_fmt(name);
    if (f != AV_PIX_FMT_NONE && usablePixelFormat(f)) g->pix_fmt = f;
  }
  if (const char* fps = textAttribute(e, "fps")) {
    AVRational r{0, 1};
    // The bounds are inclusive, 0.01 to 1000 pictures a second; "2000" keeps the default of 25.
    if (av_parse_video_rate(&r, fps) >= 0 && r.num > 0 && r.den > 0 &&
        av_cmp_q(r, kMinFrameRate) >= 0 && av_cmp_q(r, kMaxFrameRate) <= 0)
      g->frame_rate = r;
  }
}

// Tracks keep their document order. An element without a file is skipped and does not spoil the
// rest of the group.
void readTracks(const tinyxml2::XMLElement* groupElement, mulsrc_group_desc* g) {
  for (const tinyxml2::XMLElement* e = groupElement->FirstChildElement(); e;
       e = e->NextSiblingElement()) {
    if (strcasecmp(e->Name(), "zqtrack") != 0) continue;
    const char* file = textAttribute(e, "file");
    if (!file) continue;
    mulsrc_track_desc t;
    t.file = file;
    if (const char* s = textAttribute(e, "start"); !s || !mulsrc_parse_duration(s, &t.start))
      t.start = 0;
    if (const char* s = textAttribute(e, "end"); !s || !mulsrc_parse_duration(s, &t.end))
      t.end = -1;
    if (const char* f = textAttribute(e, "format")) t.format = f;
    g->tracks.push_back(std::move(t));
  }
}

bool readDocument(const tinyxml2::XMLDocument& doc, mulsrc_description* out) {
  out->groups.clear();
  // The groups are cleared before this test, so a failed read cannot leave those of an earlier
  // call behind.
  if (doc.Error()) return false;
  const tinyxml2::XMLElement* root = doc.FirstChildElement();
  if (!root) return false;
  for (const tinyxml2::XMLElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
    if (strcasecmp(e->Name(), "zqgroup") != 0) continue;
    const char* type = textAttribute(e, "type");
    if (!type) continue;
    mulsrc_group_desc g;
    if (strcasecmp(type, "audio") == 0) {
      g.type = ZQAVGROUP_AUDIO;
      readAudioGroup(e, &g);
    } else if (strcasecmp(type, "video") == 0) {
      g.type = ZQAVGROUP_VIDEO;
      readVideoGroup(e, &g);
    } else {
      continue;
    }
    readTracks(e, &g);
    out->groups.push_back(std::move(g));
  }
  // A group without tracks still counts, so true promises a group but not that there is something
  // to play.
  return !out->groups.empty();
}

}  // namespace

bool mulsrc_parse_duration(const char* text, int64_t* us) {
  if (!text || !*text) return false;
  int64_t t = 0;
  // The last argument makes FFmpeg read a duration instead of a date: "00:01:30.5" gives 90500000.
  // The target is written only on success.
  if (av_parse_time(&t, text, 1) < 0) return false;
  *us = t;
  return true;
}

bool mulsrc_parse_description(const char* xml, size_t size, mulsrc_description* out) {
  tinyxml2::XMLDocument doc;
  // An unparsed document has no root, so null text takes the usual path to an empty description
  // and false.
  if (!xml) return readDocument(doc, out);
  doc.Parse(xml, size);
  return readDocument(doc, out);
}

bool mulsrc_load_description(const char* path, mulsrc_description* out) {
  // The early return below never reaches readDocument, so the old groups have to go here.
  out->groups.clear();
  if (!path || !*path) return false;
  tinyxml2::XMLDocument doc;
  // The result can be ignored because the document keeps the error and readDocument asks for it.
  doc.LoadFile(path);
  return readDocument(doc, out);
}
