// The profile model: reading and writing rules, lookups, profile editing and
// the format tables filled from the profile folders.
#include "Tool.h"
#include "mediaprofile_files.h"
#include "test_env.h"
#include "wide_text.h"
#include "zqmediaprofiles.h"
#include "zqmediaprofiles_xml.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using earmark::test::appDir;
using earmark::test::caseDir;

namespace {

// Widens byte by byte, without decoding UTF-8, so it is right for ASCII text only.
std::wstring W(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// Creates missing parent folders and replaces an earlier file of the same name. The temporary
// stream closes at the end of its statement, so the content is complete on disk before the path is
// returned.
std::string writeFile(const std::string& name, const std::string& text) {
  std::string path = caseDir() + "/" + name;
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Gives empty text when the file cannot be opened, so a missing file makes the content checks fail
// instead of throwing.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each odd element stands for one reading rule, and the tests below count what is left, so adding
// an entry changes their expected numbers. The text starts right after the opening delimiter
// because an XML declaration must be the very first thing in a document.
const char kFixture[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<profileset>
  <main>
    <format>demo</format>
    <extname>dmo</extname>
    <format>second value loses</format>
    <empty/>
  </main>
  <Main><format>wrong case is not main</format></Main>
  <Parameter>
    <video>
      <vcodec name="h" codec="h264" extra="kept">
        <bitrate value="100,200"/>
        <framerate value="25"/>
        <bitrate value="300"/>
      </vcodec>
      <anything codec="no-name-dropped"/>
      <other name="any element name is an entry" codec="x"/>
    </video>
    <audio>
      <acodec name="A" codec="libmp3lame" ignored="attr">
        <BITS_PER_SAMPLE value="16">
          <sample_rate value="44100">
            <channel value="2"><BitRate value="128000,192000"/></channel>
            <channel value="1"><other value="1"/><bitrate value="64000"/></channel>
            <channel value=""><bitrate value="1"/></channel>
          </sample_rate>
          <sample_rate value="44100.0"><channel value="2"><bitrate value="1"/></channel></sample_rate>
          <sample_rate value="8000"><channel value="1"><bitrate value=""/></channel></sample_rate>
        </BITS_PER_SAMPLE>
        <bits_per_sample value="24">
          <sample_rate value="48000"><channel value="9"/></sample_rate>
        </bits_per_sample>
      </acodec>
      <ACODEC name="B" codec="aac">
        <bits_per_sample value="16"><sample_rate value="48000"><channel value="2"><bitrate value="96000"/></channel></sample_rate></bits_per_sample>
      </ACODEC>
      <acodec name="C" codec="">
        <bits_per_sample value="16"><sample_rate value="48000"><channel value="2"><bitrate value="1"/></channel></sample_rate></bits_per_sample>
      </acodec>
      <acodec name="D" codec="flac">
        <bits_per_sample value="16"><sample_rate value="48000"><channel value="2"><notbitrate value="1"/></channel></sample_rate></bits_per_sample>
      </acodec>
      <bcodec name="E" codec="x"/>
    </audio>
  </Parameter>
  <profiles>
    <profile guid="G1" name="First" custom="true"><audio codec="libmp3lame" sample_rate="44100" channel="2" bitrate="128000"/></profile>
    <PROFILE guid="G2" name="Built in" extra="kept"><video codec="h264"/><audio codec="aac"/></PROFILE>
    <profile name="no guid"/>
    <profile guid="G1" name="Later wins" custom="TRUE"><audio codec="aac" sample_rate="48000" channel="2" bitrate="96000"/></profile>
    <profile guid="G3" name="later wins" custom="false"/>
  </profiles>
</profileset>
)";

TEST(ProfileModel, HelpersAndComparison) {
  tkv_map map;
  // An empty or null key is refused with 0 and adds nothing to the map.
  EXPECT_EQ(tkv_set_value(map, L"", L"x"), 0);
  EXPECT_EQ(tkv_set_value(map, nullptr, L"x"), 0);
  EXPECT_TRUE(map.empty());
  tkv_set_value(map, L"8000", L"a");
  tkv_set_value(map, L"11025", L"b");
  tkv_set_value(map, L"Key", L"c");
  // Keys are compared as text: '1' sorts before '8', so "11025" precedes "8000". Saved documents
  // follow the same order.
  EXPECT_EQ(map.begin()->first, L"11025");  // text order
  EXPECT_STREQ(tkv_get_value(map, L"Key"), L"c");
  EXPECT_STREQ(tkv_get_value(map, L"key"), L"");  // case-sensitive
  EXPECT_STREQ(tkv_get_value(map, L""), L"");
  EXPECT_STREQ(tkv_get_value(map, nullptr), L"");

  EXPECT_EQ(wcsicmp(L"AbC", L"aBc"), 0);
  EXPECT_LT(wcsicmp(L"abc", L"abd"), 0);
  // Case is ignored first, then the longer text is the greater one.
  EXPECT_GT(wcsicmp(L"abcd", L"ABC"), 0);
  EXPECT_EQ(wcsicmp(L"", L""), 0);
}

// Reads the fixture once and walks through the result from top to bottom: main values, video
// codecs, audio codecs with their nested maps, lookups, then profiles.
TEST(ProfileModel, LoadingFollowsTheReadingRules) {
  zq_mediaprofileset set;
  ASSERT_TRUE(set.load(W(writeFile("demo.xml", kFixture)).c_str()));
  EXPECT_EQ(set.getfilename(), W(caseDir() + "/demo.xml"));

  EXPECT_STREQ(tkv_get_value(set.main_info, L"format"), L"demo");  // the first value wins
  EXPECT_STREQ(tkv_get_value(set.main_info, L"extname"), L"dmo");
  EXPECT_EQ(set.main_info.count(L"empty"), 1u);
  // The three keys are format, extname and empty. The repeated format adds no entry, and the
  // element spelled <Main> is not read at all.
  EXPECT_EQ(set.main_info.size(), 3u);

  // "h" and "other" remain: the element name does not matter, but an entry without a name
  // attribute is dropped.
  ASSERT_EQ(set.vcodec_params.size(), 2u);
  const vcodec_param& h = set.vcodec_params.at(L"h");
  EXPECT_STREQ(h.get_value(L"extra"), L"kept");
  EXPECT_STREQ(h.get_nr(L"bitrate", L"value"), L"300");  // a later option replaces
  EXPECT_STREQ(h.get_nr(L"framerate", L"value"), L"25");
  EXPECT_STREQ(h.get_nr(L"framesize", L"value"), L"");
  EXPECT_TRUE(set.has_video_param());

  // Only complete paths down to a bitrate list survive.
  ASSERT_EQ(set.acodec_params.size(), 2u);
  // A and B are left. C has an empty codec, D ends in something other than a bitrate, and E is not
  // an acodec element. B shows that this element name is matched without regard to case, unlike
  // <main>.
  const acodec_param& a = set.acodec_params.at(L"A");
  // Audio codecs keep just these two attributes, whereas the video codec above kept its extra one.
  EXPECT_EQ(a.attrs, (tkv_map{{L"name", L"A"}, {L"codec", L"libmp3lame"}}));
  ASSERT_EQ(a.sample_fmts.size(), 1u);  // "24" had no bitrate below it
  const acodec_rate_map& rates = a.sample_fmts.at(L"16");
  EXPECT_EQ(rates.size(), 2u);               // "8000" lost its only channel
  EXPECT_EQ(rates.at(L"44100").size(), 1u);  // channel 1's first child is not a bitrate
  // The pair holds the leaf's name as spelled in the file, here "BitRate", beside its value.
  EXPECT_EQ(rates.at(L"44100").at(L"2"), acodec_bitrate(L"BitRate", L"128000,192000"));
  EXPECT_EQ(rates.count(L"44100.0"), 1u);  // keys keep the file's text

  // Lookups.
  EXPECT_EQ(set.find_acodec_param(L"AAC"), &set.acodec_params.at(L"B"));
  EXPECT_EQ(set.find_acodec_param(L"flac"), nullptr);
  EXPECT_EQ(a.get_param_ar(L"16"), &rates);
  EXPECT_EQ(set.find_audio_sample_rate(L"LIBMP3LAME", L"16"), &rates);
  // The codec does list 24 bits in the file, but that branch was dropped while reading.
  EXPECT_EQ(set.find_audio_sample_rate(L"libmp3lame", L"24"), nullptr);
  EXPECT_NE(set.find_audio_channels(L"libmp3lame", L"16", L"44100"), nullptr);
  // Rates are matched as text: the map holds "44100" and "44100.0", and "44100.00" equals neither.
  EXPECT_EQ(set.find_audio_channels(L"libmp3lame", L"16", L"44100.00"), nullptr);
  EXPECT_EQ(set.find_audio_channels(L"nope", L"16", L"44100"), nullptr);

  // Profiles.
  ASSERT_EQ(set.profiles.size(), 3u);
  EXPECT_STREQ(set.find_profile(L"G1")->get_value(L"name"), L"Later wins");
  EXPECT_STREQ(set.find_profile(L"G1")->get_acodec_value(L"codec"), L"aac");
  const zq_mediaprofile* g2 = set.find_profile(L"G2");
  ASSERT_NE(g2, nullptr);
  EXPECT_TRUE(g2->has_vcodec());
  EXPECT_TRUE(g2->has_acodec());
  EXPECT_STREQ(g2->get_value(L"extra"), L"kept");
  EXPECT_FALSE(set.find_profile(L"G3")->has_acodec());
  EXPECT_EQ(set.find_profile(L""), nullptr);
  // A guid has to match exactly, while names below are compared without regard to case.
  EXPECT_EQ(set.find_profile(L"g1"), nullptr);
  // By name: only user-made profiles.
  EXPECT_EQ(set.find_profile(L"LATER WINS", true), set.find_profile(L"G1"));
  EXPECT_EQ(set.find_profile(L"Built in", false), nullptr);
  EXPECT_EQ(set.find_profile(L"", true), nullptr);
}

TEST(ProfileModel, SavingWritesSortedCompleteDocuments) {
  zq_mediaprofileset set;
  ASSERT_TRUE(set.load(W(writeFile("demo.xml", kFixture)).c_str()));
  const std::string out = caseDir() + "/saved.xml";
  ASSERT_TRUE(set.save(W(out).c_str()));
  // Saving to another path does not change the file name the set remembers from loading.
  EXPECT_EQ(set.getfilename(), W(caseDir() + "/demo.xml"));
  const std::string text = readFile(out);
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\"?>", 0), 0u) << text.substr(0, 60);
  EXPECT_EQ(text.find("BitRate"), std::string::npos);  // every leaf is "bitrate"
  EXPECT_LT(text.find("<main>"), text.find("<Parameter>"));
  EXPECT_LT(text.find("<video"), text.find("<audio"));
  EXPECT_LT(text.find("<Parameter>"), text.find("<profiles>"));
  // The closing quote is part of the search text; without it "44100" would also match the start of
  // "44100.0".
  EXPECT_LT(text.find("value=\"44100\""), text.find("value=\"44100.0\""));
  EXPECT_LT(text.find("<extname>"), text.find("<format>"));  // key order

  zq_mediaprofileset again;
  ASSERT_TRUE(again.load(W(out).c_str()));
  EXPECT_EQ(again.main_info, set.main_info);
  EXPECT_EQ(again.vcodec_params.at(L"h").options, set.vcodec_params.at(L"h").options);
  // Compared with a literal rather than with the first set, which still holds the spelling
  // "BitRate" in memory while the file has "bitrate".
  EXPECT_EQ(again.acodec_params.at(L"A").sample_fmts.at(L"16").at(L"44100").at(L"2"),
            acodec_bitrate(L"bitrate", L"128000,192000"));
  ASSERT_EQ(again.profiles.size(), set.profiles.size());
  for (const auto& [guid, profile] : set.profiles) {
    EXPECT_EQ(again.profiles.at(guid).values, profile.values);
    EXPECT_EQ(again.profiles.at(guid).acodec_values, profile.acodec_values);
  }
  // Every profile carries both children, even when empty.
  size_t profiles = 0, videos = 0;
  // The trailing blank in the search text keeps <profiles> and <profileset> out of the count.
  for (size_t at = text.find("<profile "); at != std::string::npos;
       at = text.find("<profile ", at + 1))
    ++profiles;
  for (size_t at = text.find("<video"); at != std::string::npos; at = text.find("<video", at + 1))
    ++videos;
  // One video element for each profile plus the one under Parameter: 3 + 1 = 4 for this fixture.
  EXPECT_EQ(videos, profiles + 1);

  EXPECT_FALSE(set.save(L""));
  EXPECT_FALSE(set.save(nullptr));
  // Missing folders are not created on saving; the call fails.
  EXPECT_FALSE(set.save(W(caseDir() + "/no/such/dir/x.xml").c_str()));
}

TEST(ProfileModel, BadFilesLoadByTheRules) {
  // Whether a text loads depends only on its being a complete document with a root element of
  // whatever name. Content in the wrong place is skipped without an error: text ahead of <format>
  // leaves main empty, and a <video> directly under <profiles> is no profile.
  struct Case {
    const char* what;
    const char* text;
    bool loads;
  } cases[] = {
      {"not XML", "this is not xml", false},
      {"truncated", "<?xml version=\"1.0\"?><profileset><main><format>x</format>", false},
      {"no element", "<?xml version=\"1.0\"?><!-- nothing -->", false},
      {"empty", "", false},
      {"bare root", "<anyroot/>", true},
      {"text first in main", "<p><main>text<format>x</format></main></p>", true},
      {"parts out of place",
       "<p><profiles><video/></profiles><Parameter><audio>x<acodec/></audio></Parameter></p>",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    zq_mediaprofileset set;
    const std::wstring path = W(writeFile("bad.xml", c.text));
    EXPECT_EQ(set.load(path.c_str()), c.loads);
    // The file name is stored whether or not the load succeeds, so a set can name the file that
    // failed.
    EXPECT_EQ(set.getfilename(), path);
    EXPECT_TRUE(set.main_info.empty());
    EXPECT_FALSE(set.has_audio_param());
    EXPECT_TRUE(set.profiles.empty());
  }
  zq_mediaprofileset set;
  EXPECT_FALSE(set.load(L""));
  EXPECT_FALSE(set.load(nullptr));
  EXPECT_FALSE(set.load(W(caseDir() + "/missing.xml").c_str()));
  EXPECT_EQ(set.getfilename(), W(caseDir() + "/missing.xml"));
}

TEST(ProfileModel, CloneAddRemove) {
  zq_mediaprofileset set;
  // One less than the array size, to leave out the terminating zero, which is not part of the
  // document.
  ASSERT_TRUE(zq_load_profileset_xml(set, kFixture, sizeof kFixture - 1));
  zq_mediaprofile copy;
  // A marker value: it shows that a failed clone leaves the target as it was.
  copy.set_value(L"name", L"untouched");
  EXPECT_FALSE(set.clone_profile(L"unknown", copy));
  EXPECT_FALSE(set.clone_profile(L"", copy));
  EXPECT_STREQ(copy.get_value(L"name"), L"untouched");

  ASSERT_TRUE(set.clone_profile(L"G2", copy));
  std::wstring guid = copy.get_value(L"guid");
  // A GUID in text form has 32 hex digits and 4 hyphens. The first hyphen is at index 8 and the
  // second at 13, so index 14 is the version digit, where 4 means a random one.
  EXPECT_EQ(guid.size(), 36u);
  EXPECT_EQ(guid[8], L'-');
  EXPECT_EQ(guid[14], L'4');
  EXPECT_NE(guid, L"G2");
  // The guid and the name are replaced; other attributes and the codec values are taken over.
  EXPECT_STREQ(copy.get_value(L"name"), L"[custom]");
  EXPECT_STREQ(copy.get_value(L"extra"), L"kept");
  EXPECT_EQ(copy.vcodec_values, set.find_profile(L"G2")->vcodec_values);
  EXPECT_EQ(set.profiles.size(), 3u);  // the set is unchanged

  zq_mediaprofile other;
  // Two clones of one profile need different guids, or adding the second would replace the first.
  ASSERT_TRUE(set.clone_profile(L"G2", other));
  EXPECT_NE(std::wstring(other.get_value(L"guid")), guid);

  EXPECT_TRUE(set.add_profile(copy));
  EXPECT_EQ(set.profiles.size(), 4u);
  copy.set_value(L"name", L"renamed");
  EXPECT_TRUE(set.add_profile(copy));  // same guid replaces
  EXPECT_EQ(set.profiles.size(), 4u);
  EXPECT_STREQ(set.find_profile(guid.c_str())->get_value(L"name"), L"renamed");
  // A profile without a guid has no key to be stored under and is refused.
  EXPECT_FALSE(set.add_profile(zq_mediaprofile()));

  EXPECT_TRUE(set.remove_profile(guid.c_str()));
  // Removing a guid that is not there still counts as success; an empty or null one does not.
  EXPECT_TRUE(set.remove_profile(L"never there"));
  EXPECT_FALSE(set.remove_profile(L""));
  EXPECT_FALSE(set.remove_profile(nullptr));
  EXPECT_EQ(set.profiles.size(), 3u);

  zq_mediaprofileset copyOfSet = set;  // plain values: copies are deep
  copyOfSet.profiles.clear();
  EXPECT_EQ(set.profiles.size(), 3u);
}

const char kMini[] =
    R"(<profileset><main><format>%s</format><extname>x</extname></main></profileset>)";

// Puts the format in place of the "%s" by plain text replacement. Nothing is escaped, so the
// format must not contain markup characters.
std::string mini(const std::string& format) {
  std::string s = kMini;
  s.replace(s.find("%s"), 2, format);
  return s;
}

// These tests change the executable path and the current folder, both shared by the whole process.
// The folder is noted in SetUp and put back in TearDown, so a test may change it and still return
// early on a failed assertion.
class FormatTables : public ::testing::Test {
 protected:
  void SetUp() override {
    Tool::setExePath(appDir());
    m_cwd = fs::current_path();
  }
  void TearDown() override {
    Tool::setExePath("");
    fs::current_path(m_cwd);
  }
  fs::path m_cwd;
};

TEST_F(FormatTables, ShippedSetsRegisterUnderTheirFormats) {
  zq_formattable app, prefs, device;
  // The result is the number of sets registered. For the application it equals the table size, 15,
  // so no two sets share a format; the preferences have one more.
  EXPECT_EQ(zq_load_format_table(app, zq_profile_use::app_recording), 15u);
  EXPECT_EQ(zq_load_format_table(prefs, zq_profile_use::preferences), 16u);
  EXPECT_EQ(zq_load_format_table(device, zq_profile_use::device), 6u);
  EXPECT_EQ(app.size(), 15u);
  EXPECT_NE(zq_find_format(app, L"mp3"), nullptr);
  EXPECT_EQ(zq_find_format(app, L"ape"), nullptr);
  EXPECT_NE(zq_find_format(prefs, L"ape"), nullptr);
  for (const wchar_t* format : {L"aac", L"aiff", L"flac", L"mp3", L"opus", L"wav"})
    EXPECT_NE(zq_find_format(device, format), nullptr);
  // Device recording's WAV is its own set (mu-law and 16/24-bit PCM), not the application one.
  EXPECT_NE(zq_find_format(device, L"wav")->find_acodec_param(L"pcm_mulaw"), nullptr);
  EXPECT_EQ(zq_find_format(device, L"wav")->find_acodec_param(L"pcm_alaw"), nullptr);
  EXPECT_EQ(zq_find_format(device, L"wav")->getfilename(),
            W(appDir() + "/mediaprofiles/zqwavprofile.xml"));
}

// A per-user copy without the default mark (made before sets had one): the
// shipped set's default when the copy has it, else the first general-purpose
// profile in GUID order, else the first. A clone never takes the mark along.
TEST_F(FormatTables, UserCopiesWithoutADefaultMarkFollowTheRule) {
  const std::string shipped = readFile(appDir() + "/mediaprofiles/zqmp3profile.xml");
  // The leading blank belongs to the mark, so erasing it leaves the remaining attributes properly
  // separated.
  const std::string mark = " default=\"true\"";
  ASSERT_NE(shipped.find(mark), std::string::npos);
  std::string unmarked = shipped;
  unmarked.erase(unmarked.find(mark), mark.size());
  // The shipped default (192 kbps) removed: the copy's general-purpose profiles left are
  // 5EFB645F (128 kbps, 44.1 kHz) and E6F8E47A (320 kbps, 48 kHz).
  std::string without = unmarked;
  const size_t at = without.find("<profile guid=\"3F8AE2A5");
  ASSERT_NE(at, std::string::npos);
  // The closing tag is 10 characters long, so its position plus 10 minus the start gives the
  // length of the whole element.
  without.erase(at, without.find("</profile>", at) + 10 - at);
  std::string voiceOnly = mini("mp3");
  // Replaces the 13 characters of the closing root tag with a profile list and the same tag again.
  // B is written before A, so that expecting "Voice A" proves the GUID order counts and not the
  // order in the file.
  voiceOnly.replace(voiceOnly.find("</profileset>"), 13,
                    "<profiles><profile guid=\"B\" name=\"Voice B\"><audio codec=\"libmp3lame\" "
                    "sample_rate=\"22050\" channel=\"1\" bitrate=\"64000\"/></profile>"
                    "<profile guid=\"A\" name=\"Voice A\"><audio codec=\"libmp3lame\" "
                    "sample_rate=\"48000\" channel=\"2\" bitrate=\"96000\"/></profile>"
                    "</profiles></profileset>");
  const struct {
    const char* name;
    std::string copy;
    const wchar_t* expected;  // the default's name
  } cases[] = {
      {"the shipped file", shipped, L"MP3 - 192 kbps, 44.1 kHz, stereo"},
      {"a copy without the mark", unmarked, L"MP3 - 192 kbps, 44.1 kHz, stereo"},
      {"a copy without the shipped default", without, L"MP3 - 128 kbps, 44.1 kHz, stereo"},
      {"a copy without a general-purpose profile", voiceOnly, L"Voice A"},
  };
  const std::string user = Tool::appSupportPath() + "/mediaprofiles";
  fs::create_directories(user);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Overwrites the copy of the case before. The temporary stream closes here, so the table below
    // reads the full text.
    std::ofstream(user + "/zqmp3profile.xml", std::ios::trunc) << c.copy;
    // A new table for each case, so the set is read again from the file just written.
    zq_formattable app;
    zq_load_format_table(app, zq_profile_use::app_recording);
    const zq_mediaprofileset* set = zq_find_format(app, L"mp3");
    ASSERT_NE(set, nullptr);
    ASSERT_NE(zq_default_profile(*set), nullptr);
    EXPECT_STREQ(zq_default_profile(*set)->get_value(L"name"), c.expected);
    EXPECT_EQ(zq_default_profile_guid(*set), zq_default_profile(*set)->get_value(L"guid"));
  }
  // A set without profiles has no default: the pointer is null and the guid is empty text.
  zq_mediaprofileset empty;
  EXPECT_EQ(zq_default_profile(empty), nullptr);
  EXPECT_EQ(zq_default_profile_guid(empty), L"");

  zq_mediaprofileset set;
  ASSERT_TRUE(set.load(W(appDir() + "/mediaprofiles/zqmp3profile.xml").c_str()));
  zq_mediaprofile clone;
  ASSERT_TRUE(set.clone_profile(L"3F8AE2A5-BCA2-55C2-BA3C-A8B73CB75175", clone));
  EXPECT_STREQ(clone.get_value(L"default"), L"");
}

TEST_F(FormatTables, UserCopiesAndTheCurrentFolderComeFirst) {
  const std::string user = Tool::appSupportPath() + "/mediaprofiles";
  fs::create_directories(user);
  // The copy takes the place of the shipped file with the same file name, whatever format it
  // declares. That is why "ac3" disappears from the table below and the total stays at 15.
  std::ofstream(user + "/zqac3profile.xml") << mini("ac3 (mine)");
  // A damaged copy, one without a format and one that is no file give way to
  // the shipped files; the damaged copies are kept aside as ".unreadable".
  std::ofstream(user + "/zqmp3profile.xml") << "broken <";
  // This one is well-formed XML, but with an empty format there is no name to register it under,
  // so it is set aside like a damaged file.
  std::ofstream(user + "/zqaccprofile.xml") << mini("");
  // Opening a FIFO for reading blocks until a writer appears, and there is none here. The loader
  // has to look at the file type first, or this test would hang.
  ASSERT_EQ(0, mkfifo((user + "/zqoggprofile.xml").c_str(), 0600));
  zq_formattable app;
  zq_load_format_table(app, zq_profile_use::app_recording);
  EXPECT_NE(zq_find_format(app, L"ac3 (mine)"), nullptr);
  EXPECT_EQ(zq_find_format(app, L"ac3"), nullptr);
  for (const wchar_t* shipped : {L"mp3", L"aac", L"ogg"}) {
    ASSERT_NE(zq_find_format(app, shipped), nullptr) << to_narrow(shipped);
    // Tests that the path starts with the shipped folder, which shows that the set did not come
    // from the user's copy.
    EXPECT_EQ(zq_find_format(app, shipped)->getfilename().rfind(zq_builtin_profile_folder(), 0),
              0u);
  }
  EXPECT_EQ(app.size(), 15u);
  std::ifstream damaged(user + "/zqmp3profile.xml.unreadable");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(damaged), {}), "broken <");
  EXPECT_FALSE(fs::exists(user + "/zqmp3profile.xml"));
  EXPECT_TRUE(fs::exists(user + "/zqaccprofile.xml.unreadable"));
  EXPECT_EQ(fs::status(user + "/zqoggprofile.xml").type(), fs::file_type::fifo)
      << "no file: not moved";
  fs::remove(user + "/zqoggprofile.xml");

  // Device recording ignores the user's folder and looks in the current one.
  fs::current_path(caseDir());
  // The file name decides which shipped set is replaced; the format inside may differ, and it is
  // the name the set is found under.
  std::ofstream(caseDir() + "/zqwavprofile.xml") << mini("wav here");
  zq_formattable device;
  zq_load_format_table(device, zq_profile_use::device);
  EXPECT_NE(zq_find_format(device, L"wav here"), nullptr);
  EXPECT_NE(zq_find_format(device, L"aac"), nullptr);  // the user's broken copy is not read

  zq_mediaprofileset* set = zq_find_format(device, L"aac");
  // The set was read from the shipped folder, yet its write path lies in the user's folder under
  // the same file name, so saving does not touch the shipped file.
  std::wstring target = zq_user_profile_write_path(*set);
  EXPECT_EQ(target, W(user + "/zqaccprofile.xml"));
  fs::remove_all(user);
  // Asking for the path also creates the folder. The save below relies on that, because save
  // itself does not create folders.
  EXPECT_EQ(zq_user_profile_write_path(*set), W(user + "/zqaccprofile.xml"));
  EXPECT_TRUE(fs::is_directory(user));  // created with its parents
  ASSERT_TRUE(set->save(target.c_str()));
  zq_formattable reread;
  zq_load_format_table(reread, zq_profile_use::app_recording);
  EXPECT_NE(zq_find_format(reread, L"aac"), nullptr);
  // Closes the circle: the file just saved is now preferred over the shipped one when the
  // application's table is loaded.
  EXPECT_EQ(zq_find_format(reread, L"aac")->getfilename(), target);
}

}  // namespace
