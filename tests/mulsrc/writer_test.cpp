// The description writer: what it writes, the reader reads back.
#include "IZQMulScr_profile.h"
#include "mulsrc_description.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Owns the profile for one test. A failed ASSERT returns from the test early, and the destructor
// still releases the object then.
struct Writer {
  IZQMulScr_profile* w = CreateIZQMulScr_P();
  ~Writer() { DestroyIZQMulScr_P(w); }
};

std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(MulsrcWriter, WhatIsWrittenIsReadBack) {
  Writer p;
  ASSERT_NE(p.w, nullptr);
  // Type 1 makes an audio group and type 0 a video group, as the check after loading shows. The
  // returned handles count from 0, groups within the profile and tracks within their group.
  int g = p.w->NewGroup(1);
  ASSERT_EQ(g, 0);
  EXPECT_EQ(p.w->SetGroupAttribute(g, L"sample_rate", L"48000"), 0);
  EXPECT_EQ(p.w->SetGroupAttribute(g, L"channels", L"1"), 0);
  // UTF-8 bytes carried one per wide character, and a character beyond Latin-1.
  const wchar_t utf8Name[] = {L'/', L't',  L'/', 0xC3, 0xA9, L' ', L'&', L'<',
                              L'"', L'\'', L'>', L'.', L'm', L'p', L'3', 0};
  const wchar_t wideName[] = {L'/', L't', L'/', 0x266A, L'.', L'w', L'a', L'v', 0};
  int t0 = p.w->NewTrack(g);
  int t1 = p.w->NewTrack(g);
  EXPECT_EQ(t0, 0);
  EXPECT_EQ(t1, 1);
  EXPECT_EQ(p.w->SetTrackAttribute(g, t0, L"file", utf8Name), 0);
  EXPECT_EQ(p.w->SetTrackAttribute(g, t0, L"start", L"00:00:05.000"), 0);
  EXPECT_EQ(p.w->SetTrackAttribute(g, t0, L"end", L"00:00:09.000"), 0);
  EXPECT_EQ(p.w->SetTrackAttribute(g, t0, L"end", L"00:00:10.500"), 0);  // replaced
  EXPECT_EQ(p.w->SetTrackAttribute(g, t1, L"file", wideName), 0);
  EXPECT_EQ(p.w->SetTrackAttribute(g, t1, L"start", L"60"), 0);
  int v = p.w->NewGroup(0);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(p.w->SetGroupAttribute(v, L"fps", L"30000/1001"), 0);

  std::string path = earmark::test::caseDir() + "/my.xml";
  std::wstring widePath(path.begin(), path.end());
  ASSERT_EQ(p.w->WriteFile(widePath.c_str()), 0);
  // After a successful write no temporary file may stay beside the description.
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

  mulsrc_description d;
  ASSERT_TRUE(mulsrc_load_description(path.c_str(), &d)) << readText(path);
  ASSERT_EQ(d.groups.size(), 2u);
  EXPECT_EQ(d.groups[0].type, ZQAVGROUP_AUDIO);
  EXPECT_EQ(d.groups[0].sample_rate, 48000);
  EXPECT_EQ(d.groups[0].channels, 1);
  ASSERT_EQ(d.groups[0].tracks.size(), 2u);
  // The bytes C3 and A9 come back as they were and are not encoded a second time, and the XML
  // special characters survive escaping and parsing.
  EXPECT_EQ(d.groups[0].tracks[0].file, "/t/\xC3\xA9 &<\"'>.mp3");
  EXPECT_EQ(d.groups[0].tracks[0].start, 5000000);
  // Setting an attribute again replaces its value, so 10.5 s is loaded and not the earlier 9 s. A
  // second end attribute in the element would not be well-formed XML.
  EXPECT_EQ(d.groups[0].tracks[0].end, 10500000);
  // The single wide character 266A becomes its three UTF-8 bytes.
  EXPECT_EQ(d.groups[0].tracks[1].file, "/t/\xE2\x99\xAA.wav");
  EXPECT_EQ(d.groups[0].tracks[1].start, 60000000);
  // This track was given no end, which the reader reports as -1.
  EXPECT_EQ(d.groups[0].tracks[1].end, -1);
  EXPECT_EQ(d.groups[1].type, ZQAVGROUP_VIDEO);
  EXPECT_EQ(d.groups[1].frame_rate.num, 30000);
}

TEST(MulsrcWriter, BadHandlesNamesAndPathsAreRefused) {
  Writer p;
  EXPECT_EQ(p.w->NewGroup(2), -1);
  // No group exists yet, so even handle 0 is refused.
  EXPECT_EQ(p.w->NewTrack(0), -1);
  int g = p.w->NewGroup(1);
  EXPECT_EQ(p.w->SetGroupAttribute(g + 1, L"channels", L"2"), -1);
  EXPECT_EQ(p.w->SetTrackAttribute(g, 0, L"file", L"x"), -1);
  int t = p.w->NewTrack(g);
  // None of these can be an XML attribute name: they are empty, start with a digit, or contain a
  // space, quotes or angle brackets.
  for (const wchar_t* name : {L"", L"1st", L"a b", L"x=\"y\"", L"<t>"}) {
    SCOPED_TRACE(testing::Message() << name);
    EXPECT_EQ(p.w->SetTrackAttribute(g, t, name, L"v"), -1);
  }
  EXPECT_EQ(p.w->SetTrackAttribute(g, t, nullptr, L"v"), -1);
  // A null value is accepted, unlike a null name.
  EXPECT_EQ(p.w->SetTrackAttribute(g, t, L"file", nullptr), 0);
  EXPECT_EQ(p.w->WriteFile(L""), -1);
  EXPECT_EQ(p.w->WriteFile(nullptr), -1);
  EXPECT_EQ(p.w->WriteFile(L"/no/such/folder/my.xml"), -1);
}

TEST(MulsrcWriter, AnExistingDescriptionIsReplacedWhole) {
  std::string path = earmark::test::caseDir() + "/my.xml";
  // The old content is much longer than the new description. If the file were overwritten without
  // being cut, a tail of x characters would remain after the XML.
  std::ofstream(path) << std::string(10000, 'x');
  Writer p;
  int g = p.w->NewGroup(1);
  // The inner call makes the track first, and its handle is passed straight on.
  p.w->SetTrackAttribute(g, p.w->NewTrack(g), L"file", L"a.wav");
  std::wstring widePath(path.begin(), path.end());
  ASSERT_EQ(p.w->WriteFile(widePath.c_str()), 0);
  std::string text = readText(path);
  EXPECT_EQ(text.find("xxx"), std::string::npos);
  mulsrc_description d;
  ASSERT_TRUE(mulsrc_load_description(path.c_str(), &d));
  ASSERT_EQ(d.groups.size(), 1u);
  EXPECT_EQ(d.groups[0].tracks.size(), 1u);
}

}  // namespace
