// Reading multi-source descriptions: structure, defaults and bad values.
#include "mulsrc_description.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Hands description texts to the reader and checks the structure it fills, down to the defaults
// that stand in for absent or bad values. Texts go through parse(), which returns the structure
// even when the reader refuses, so a test can look at the groups and, through ok, at the verdict
// separately. Times are compared in microseconds, both as track attributes and through
// mulsrc_parse_duration directly; loading by path is tried only with paths that must fail. The
// tests share no state and can run in any order.
mulsrc_description parse(const std::string& xml, bool* ok = nullptr) {
  mulsrc_description d;
  bool r = mulsrc_parse_description(xml.data(), xml.size(), &d);
  if (ok) *ok = r;
  return d;
}

// Of the five groups only the first two survive. A type of "subtitle", an empty type and a missing
// one each drop that group with its tracks, while the text as a whole is still accepted.
TEST(MulsrcDescription, ReadsGroupsAndTracksInOrderWithAnyCase) {
  bool ok = false;
  mulsrc_description d = parse(R"(<?xml version="1.0"?>
<anything>
  <ZQGroup type="AUDIO" sample_rate="22050" channels="1" sample_fmt="s32">
    <zqtrack file="/a b/one.mp3" start="00:00:05.000" end="00:00:10.500"/>
    <ZQTRACK file="two.wav" start="60" end="62.25" format="wav"/>
    <zqtrack start="1"/>
    <other file="x"/>
  </ZQGroup>
  <note/>
  <zqgroup type="Video" width="640" height="360" pix_fmt="rgb24" fps="30000/1001">
    <zqtrack file="clip.mkv"/>
  </zqgroup>
  <zqgroup type="subtitle"><zqtrack file="s.srt"/></zqgroup>
  <zqgroup type=""><zqtrack file="s.srt"/></zqgroup>
  <zqgroup><zqtrack file="s.srt"/></zqgroup>
</anything>)",
                               &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(d.groups.size(), 2u);
  const mulsrc_group_desc& a = d.groups[0];
  EXPECT_EQ(a.type, ZQAVGROUP_AUDIO);
  EXPECT_EQ(a.sample_rate, 22050);
  EXPECT_EQ(a.channels, 1);
  EXPECT_EQ(a.sample_fmt, AV_SAMPLE_FMT_S32);
  // Four children give two tracks: the zqtrack without a file and the element called "other" are
  // both left out.
  ASSERT_EQ(a.tracks.size(), 2u);
  EXPECT_EQ(a.tracks[0].file, "/a b/one.mp3");
  EXPECT_EQ(a.tracks[0].start, 5000000);
  EXPECT_EQ(a.tracks[0].end, 10500000);
  EXPECT_EQ(a.tracks[0].format, "");
  // Plain seconds and clock times end in the same unit: "60" becomes 60,000,000 µs, just as
  // "00:00:05.000" above became 5,000,000.
  EXPECT_EQ(a.tracks[1].start, 60000000);
  EXPECT_EQ(a.tracks[1].end, 62250000);
  EXPECT_EQ(a.tracks[1].format, "wav");
  const mulsrc_group_desc& v = d.groups[1];
  EXPECT_EQ(v.type, ZQAVGROUP_VIDEO);
  EXPECT_EQ(v.width, 640);
  EXPECT_EQ(v.height, 360);
  EXPECT_EQ(v.pix_fmt, AV_PIX_FMT_RGB24);
  EXPECT_EQ(v.frame_rate.num, 30000);
  EXPECT_EQ(v.frame_rate.den, 1001);
  ASSERT_EQ(v.tracks.size(), 1u);
  // A track without an end holds -1, so its sign has to be checked before it is used as a
  // position.
  EXPECT_EQ(v.tracks[0].end, -1);
}

TEST(MulsrcDescription, AbsentEmptyAndBadAttributesTakeDefaults) {
  mulsrc_description d = parse(R"(<r>
  <zqgroup type="audio"/>
  <zqgroup type="audio" sample_rate="" channels="abc" sample_fmt="nonsense"/>
  <zqgroup type="audio" sample_rate="-8000" channels="0" sample_fmt="fltp"/>
  <zqgroup type="audio" sample_rate="99999999999999999999" channels="48000x"/>
  <zqgroup type="video"/>
  <zqgroup type="video" width="0" height="-5" pix_fmt="no_such" fps="fast"/>
  <zqgroup type="video" width="70000" pix_fmt="vaapi" fps="0"/>
  <zqgroup type="video" fps="ntsc" pix_fmt="nv12"/>
</r>)");
  // A bad attribute never costs the group: all eight are kept, and each value falls back on its
  // own. In the third group the rate and channels take defaults while the sample format given is
  // still honoured.
  ASSERT_EQ(d.groups.size(), 8u);
  struct Audio {
    int rate, channels;
    AVSampleFormat fmt;
  } audio[] = {{44100, 2, AV_SAMPLE_FMT_S16},
               {44100, 2, AV_SAMPLE_FMT_S16},
               // Planar formats come out interleaved.
               {44100, 2, AV_SAMPLE_FMT_FLT},
               {44100, 2, AV_SAMPLE_FMT_S16}};
  // The fourth row covers a rate too large for an integer, which gives 44100 and not a wrapped
  // number, and "48000x", which is refused as a whole and not read as 48000.
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(d.groups[i].sample_rate, audio[i].rate);
    EXPECT_EQ(d.groups[i].channels, audio[i].channels);
    EXPECT_EQ(d.groups[i].sample_fmt, audio[i].fmt);
  }
  struct Video {
    int w, h;
    AVPixelFormat fmt;
    AVRational fps;
  } video[] = {{352, 288, AV_PIX_FMT_YUV420P, {25, 1}},
               {352, 288, AV_PIX_FMT_YUV420P, {25, 1}},
               {352, 288, AV_PIX_FMT_YUV420P, {25, 1}},
               {352, 288, AV_PIX_FMT_NV12, {30000, 1001}}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    // The video groups follow the four audio ones in the text, hence the offset of 4.
    const mulsrc_group_desc& g = d.groups[4 + i];
    EXPECT_EQ(g.width, video[i].w);
    EXPECT_EQ(g.height, video[i].h);
    EXPECT_EQ(g.pix_fmt, video[i].fmt);
    // Compares the rates as values, so an equal fraction in other terms would pass too; "ntsc"
    // must come out as 30000/1001.
    EXPECT_EQ(av_cmp_q(g.frame_rate, video[i].fps), 0);
  }
}

TEST(MulsrcDescription, DurationsAsFfmpegReadsThem) {
  struct Case {
    const char* text;
    bool accepted;
    int64_t us;
  } cases[] = {
      {"00:01:02.5", true, 62500000},
      {"1:02:03", true, 3723000000},
      {"12.25", true, 12250000},
      {"0", true, 0},
      {"1:30", true, 90000000},  // minutes and seconds
      {"250ms", true, 250000},   // unit suffixes
      {"-3", true, -3000000},    // negative, taken as 0 by the track
      {"5x", false, 0},          // trailing text is refused, not cut off
      {"garbage", false, 0},
      {"", false, 0},
      {"::", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int64_t us = 0;
    EXPECT_EQ(mulsrc_parse_duration(c.text, &us), c.accepted);
    // The output value is checked only for accepted texts; what it holds after a refusal is left
    // open.
    if (c.accepted) {
      EXPECT_EQ(us, c.us);
    }
  }
}

TEST(MulsrcDescription, RejectedTimesCountAsAbsent) {
  mulsrc_description d = parse(R"(<r><zqgroup type="audio">
    <zqtrack file="f" start="soon" end="later"/>
    <zqtrack file="f" start="" end=""/>
    <zqtrack file="f" end="0"/>
  </zqgroup></r>)");
  ASSERT_EQ(d.groups.size(), 1u);
  ASSERT_EQ(d.groups[0].tracks.size(), 3u);
  for (const mulsrc_track_desc& t : d.groups[0].tracks) {
    EXPECT_EQ(t.start, 0);
    // The third track gives an end of 0, the others none that can be read. Any value up to 0
    // passes, so the test only rules out a positive end.
    EXPECT_LE(t.end, 0);
  }
}

TEST(MulsrcDescription, TextsWithoutGroupsGiveNothing) {
  const char* cases[] = {
      "",
      "not xml at all",
      "<?xml version=\"1.0\"?>",
      "<root/>",
      "<root><zqgroup type=\"audio\">",  // unclosed
      "<root><zqgroup type=\"midi\"/><other/></root>",
      "\xEF\xBB\xBF<root><zqgroup type='audio'></root>",
  };
  for (const char* xml : cases) {
    SCOPED_TRACE(xml);
    bool ok = true;
    // The unclosed text and the wrongly closed one name an audio group before the error shows, and
    // even that group must not be left behind. The "midi" text is well formed but fails as well,
    // having no usable group.
    EXPECT_TRUE(parse(xml, &ok).groups.empty());
    EXPECT_FALSE(ok);
  }
  // A byte-order mark before the root is fine.
  EXPECT_EQ(parse("\xEF\xBB\xBF<root><zqgroup type='audio'/></root>").groups.size(), 1u);
  mulsrc_description d;
  EXPECT_FALSE(mulsrc_load_description("/no/such/description.xml", &d));
  EXPECT_FALSE(mulsrc_load_description("", &d));
  EXPECT_FALSE(mulsrc_load_description(nullptr, &d));
}

}  // namespace
