// Test profile sets for the profile windows: an audio set like the shipped
// ones, with a user profile, and a "dvd" set with video. Written as profile
// files into the test case's folder and loaded from there.
#pragma once

#include "mediaprofile_files.h"
#include "test_env.h"
#include "zqmediaprofiles.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace windowsets {

// Profiles in GUID order: "Voice" (built-in), "Music" (built-in), "Mine" (user).
const char kAudioSet[] = R"(<?xml version="1.0"?>
<profileset>
  <main><format>tst</format><extname>tst</extname></main>
  <Parameter>
    <video/>
    <audio>
      <acodec name="AAC" codec="aac">
        <bits_per_sample value="16">
          <sample_rate value="44100">
            <channel value="2"><bitrate value="96000,128000"/></channel>
          </sample_rate>
          <sample_rate value="48000">
            <channel value="1"><bitrate value="64000"/></channel>
            <channel value="2"><bitrate value="128000,192000"/></channel>
          </sample_rate>
        </bits_per_sample>
      </acodec>
      <acodec name="MP3" codec="libmp3lame">
        <bits_per_sample value="16">
          <sample_rate value="8000">
            <channel value="1"><bitrate value="8000,16000"/></channel>
          </sample_rate>
          <sample_rate value="11025">
            <channel value="1"><bitrate value="16000,24000"/></channel>
            <channel value="2"><bitrate value="24000,32000"/></channel>
          </sample_rate>
          <sample_rate value="44100">
            <channel value="1"><bitrate value="64000,96000"/></channel>
            <channel value="2"><bitrate value="128000,192000"/></channel>
          </sample_rate>
        </bits_per_sample>
      </acodec>
      <acodec name="PCM24" codec="pcm_s24le">
        <bits_per_sample value="24">
          <sample_rate value="96000"><channel value="2"><bitrate value="4608000"/></channel></sample_rate>
        </bits_per_sample>
      </acodec>
    </audio>
  </Parameter>
  <profiles>
    <profile guid="A0000000-0000-0000-0000-000000000001" name="Voice">
      <video/>
      <audio codec="libmp3lame" sample_rate="11025" channel="1" bitrate="24000"/>
    </profile>
    <profile guid="B0000000-0000-0000-0000-000000000002" name="Music" note="kept">
      <video/>
      <audio codec="libmp3lame" sample_rate="44100" channel="2" bitrate="192000"/>
    </profile>
    <profile guid="C0000000-0000-0000-0000-000000000003" name="Mine" custom="true">
      <video/>
      <audio codec="aac" sample_rate="48000" channel="2" bitrate="128000"/>
    </profile>
  </profiles>
</profileset>
)";

// Profiles in GUID order: "PAL DVD" (pal), "NTSC DVD" (ntsc).
const char kDvdSet[] = R"(<?xml version="1.0"?>
<profileset>
  <main><format>dvd</format><extname>vob</extname></main>
  <Parameter>
    <video>
      <vcodec name="MPEG2" codec="mpeg2video">
        <bitrate value="4000000,6000000,8000000"/>
        <framerate value="25,29.97"/>
        <framesize value="720x576,720x480,original,custom..."/>
      </vcodec>
    </video>
    <audio>
      <acodec name="AC3" codec="ac3">
        <bits_per_sample value="16">
          <sample_rate value="48000"><channel value="2"><bitrate value="192000,448000"/></channel></sample_rate>
        </bits_per_sample>
      </acodec>
    </audio>
  </Parameter>
  <profiles>
    <profile guid="D0000000-0000-0000-0000-000000000001" name="PAL DVD">
      <video codec="mpeg2video" bitrate="6000000" framerate="25" framesize="720x576" standard="pal"/>
      <audio codec="ac3" sample_rate="48000" channel="2" bitrate="448000"/>
    </profile>
    <profile guid="E0000000-0000-0000-0000-000000000002" name="NTSC DVD">
      <video codec="mpeg2video" bitrate="8000000" framerate="29.97" framesize="720x480" standard="ntsc"/>
      <audio codec="ac3" sample_rate="48000" channel="2" bitrate="192000"/>
    </profile>
  </profiles>
</profileset>
)";

// A video format without ties. Profiles in GUID order: "Small" (pal),
// "Own size" (custom size, an unlisted bitrate, no standard).
const char kVideoSet[] = R"(<?xml version="1.0"?>
<profileset>
  <main><format>avi</format><extname>avi</extname></main>
  <Parameter>
    <video>
      <vcodec name="MPEG4" codec="mpeg4">
        <bitrate value="500000,1000000"/>
        <framerate value="15,25,30"/>
        <framesize value="352x288,640x480,original,custom..."/>
      </vcodec>
    </video>
    <audio>
      <acodec name="MP3" codec="libmp3lame">
        <bits_per_sample value="16">
          <sample_rate value="44100"><channel value="2"><bitrate value="128000"/></channel></sample_rate>
        </bits_per_sample>
      </acodec>
    </audio>
  </Parameter>
  <profiles>
    <profile guid="F0000000-0000-0000-0000-000000000001" name="Small">
      <video codec="mpeg4" bitrate="500000" framerate="25" framesize="352x288" standard="pal"/>
      <audio codec="libmp3lame" sample_rate="44100" channel="2" bitrate="128000"/>
    </profile>
    <profile guid="F0000000-0000-0000-0000-000000000003" name="Own size">
      <video codec="mpeg4" bitrate="5000000" framerate="30.0" framesize="custom..." custom...="500x300"/>
      <audio codec="libmp3lame" sample_rate="44100" channel="2" bitrate="128000"/>
    </profile>
  </profiles>
</profileset>
)";

// These repeat the guid attributes in the XML above, as wide strings, so a change on one side
// needs the same change on the other. The first letters A, B and C also fix the order of the audio
// profiles.
constexpr const wchar_t* kVoice = L"A0000000-0000-0000-0000-000000000001";
// The only profile with a note attribute, one that the other profiles do without.
constexpr const wchar_t* kMusic = L"B0000000-0000-0000-0000-000000000002";
// The only profile in the three sets with custom="true", which makes it a user profile. Its
// values, AAC at 48000 Hz in stereo with 128000 bit/s, are all listed under Parameter.
constexpr const wchar_t* kMine = L"C0000000-0000-0000-0000-000000000003";
constexpr const wchar_t* kPalDvd = L"D0000000-0000-0000-0000-000000000001";
// Differs from the PAL profile in more than its standard: 29.97 frames instead of 25, 720x480
// instead of 720x576, and other bit rates for video and audio.
constexpr const wchar_t* kNtscDvd = L"E0000000-0000-0000-0000-000000000002";
// Each of its video values appears in the lists of its codec, unlike those of the next profile.
constexpr const wchar_t* kSmall = L"F0000000-0000-0000-0000-000000000001";
// Its bit rate of 5000000 is above both listed ones, and its frame rate "30.0" equals the listed
// "30" as a number but not as text. The size itself, 500x300, is in an attribute named
// "custom...", while framesize only holds the list entry of that name.
constexpr const wchar_t* kOwnSize = L"F0000000-0000-0000-0000-000000000003";

// Writes `xml` as the built-in file `name` in the case folder and loads it.
inline std::unique_ptr<zq_mediaprofileset> load(const char* xml, const std::string& name) {
  // The built-in files get a subfolder of their own, apart from other files a test writes to the
  // case folder.
  const std::string dir = earmark::test::caseDir() + "/builtin";
  // Does nothing when the folder is already there, so several sets can be loaded in one test case.
  std::filesystem::create_directories(dir);
  // The stream is a temporary that closes at the end of this statement. The text is therefore on
  // disk before load() opens the file; a named stream would still be holding it in its buffer. An
  // earlier file of the same name is overwritten.
  std::ofstream(dir + "/" + name) << xml;
  auto set = std::make_unique<zq_mediaprofileset>();
  const std::string path = dir + "/" + name;
  // The path is widened one char at a time without decoding, which is right for plain ASCII paths.
  // If the set does not load, the caller gets null and has to check for it before use.
  if (!set->load(std::wstring(path.begin(), path.end()).c_str())) return nullptr;
  return set;
}

// The file name carries the set's format between "zq" and "profile.xml"; the other two sets follow
// the same pattern.
inline std::unique_ptr<zq_mediaprofileset> audioSet() {
  return load(kAudioSet, "zqtstprofile.xml");
}
// Here the format and the file extension differ: the format is "dvd", but the set's extname is
// "vob". File name and table key both use the format.
inline std::unique_ptr<zq_mediaprofileset> dvdSet() { return load(kDvdSet, "zqdvdprofile.xml"); }
inline std::unique_ptr<zq_mediaprofileset> videoSet() {
  return load(kVideoSet, "zqaviprofile.xml");
}

// A format table of the three sets, keyed by their formats: "avi", "dvd", "tst".
inline zq_formattable table() {
  // Each call writes the three files again and loads new sets, so changes a test makes to the sets
  // of one table do not reach those of another. A set that failed to load leaves a null entry
  // under its key, not a missing one.
  zq_formattable t;
  t[L"tst"] = audioSet();
  t[L"dvd"] = dvdSet();
  t[L"avi"] = videoSet();
  return t;
}

// The per-user copy the profile editor writes for a set loaded by load().
inline std::string userCopy(const std::string& name) {
  // Only puts the path together; it neither creates the file nor checks that it exists. The folder
  // is asked for on each call and narrowed one character at a time, so it too has to be ASCII.
  const std::wstring folder = zq_user_profile_folder();
  return std::string(folder.begin(), folder.end()) + "/" + name;
}

// A missing file reads as an empty string, just like an empty one, so tests that need to tell them
// apart must check for the file separately. Binary mode keeps the line ends as written.
inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace windowsets
