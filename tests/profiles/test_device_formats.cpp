// The device format model: its lists from the shipped device profiles, the
// rules that keep a choice across rebuilds, restoring remembered choices and
// the output file's extension.
#include "DeviceFormatModel.h"
#include "Tool.h"
#include "test_env.h"
#include "zqmediaprofiles.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

using Strings = std::vector<std::string>;

// Loads the real profiles found through the executable path. That path is shared by the whole
// process, so TearDown clears it again for tests that do not expect it.
class ShippedFormats : public ::testing::Test {
 protected:
  void SetUp() override {
    Tool::setExePath(earmark::test::appDir());
    model.load();
    ASSERT_FALSE(model.types().empty()) << "device profiles beside the app";
  }
  void TearDown() override { Tool::setExePath(""); }
  DeviceFormatModel model;
};

TEST_F(ShippedFormats, ListsAndDefaultsFollowTheProfileFiles) {
  EXPECT_EQ(model.types(), (Strings{"aac", "aiff", "flac", "mp3", "opus", "wav"}))
      << "in the order of the files";
  EXPECT_EQ(model.type(), "aac");
  EXPECT_EQ(model.bitsChoice(), "16");
  EXPECT_EQ(model.rate(), "44100");
  EXPECT_EQ(model.channel(), "Stereo");
  // As text, "11025" would come before "8000"; by value 8000 is the lowest.
  EXPECT_EQ(model.rates().front(), "8000") << "rates sort by value, not as text";
  EXPECT_EQ(model.rates().back(), "96000");
  EXPECT_EQ(model.outputExtName(), "m4a") << "aac files are written as m4a";
  EXPECT_FALSE(model.codec().empty());
}

TEST_F(ShippedFormats, ChangingTheTypeKeepsWhatTheNewTypeOffers) {
  ASSERT_TRUE(model.chooseType("AIFF")) << "titles compare without regard to case";
  EXPECT_EQ(model.type(), "aiff");
  EXPECT_EQ(model.bits(), (Strings{"16", "24", "32"})) << "each codec entry's bits";
  // 22050 and Mono differ from the defaults 44100 and Stereo, so the checks below can tell a kept
  // choice from one that was reset.
  ASSERT_TRUE(model.chooseRate("22050"));
  ASSERT_TRUE(model.chooseChannel("mono"));
  EXPECT_EQ(model.channel(), "Mono");

  // WAVE: PCM 16 and 24 bits and 8-bit mu-law, each from its own codec entry.
  ASSERT_TRUE(model.chooseType("wav"));
  // Unlike the rates, the bits are not sorted by value: 8 comes last.
  EXPECT_EQ(model.bits(), (Strings{"16", "24", "8"}));
  EXPECT_EQ(model.bitsChoice(), "16") << "kept";
  EXPECT_EQ(model.codec(), L"pcm_s16le");
  EXPECT_EQ(model.rate(), "22050");
  EXPECT_EQ(model.channel(), "Mono");
  EXPECT_EQ(model.replaceExtension("/m/take.aiff"), "/m/take.wav");
  // Each width of this type belongs to another codec entry, so choosing the bits also switches the
  // codec and with it the list of rates.
  ASSERT_TRUE(model.chooseBits("8"));
  EXPECT_EQ(model.codec(), L"pcm_mulaw");
  EXPECT_EQ(model.rates().back(), "48000") << "the mu-law entry's rates";
  EXPECT_EQ(model.rate(), "22050");

  // Back to aiff: the remembered 8 bits are not offered, so its first entry; the rest is kept.
  ASSERT_TRUE(model.chooseType("aiff"));
  EXPECT_EQ(model.bitsChoice(), "16");
  EXPECT_EQ(model.rate(), "22050");
  EXPECT_EQ(model.channel(), "Mono");

  // Opus is 48 kHz only: the rate falls back, the channels are kept.
  ASSERT_TRUE(model.chooseType("opus"));
  EXPECT_EQ(model.rates(), Strings{"48000"});
  EXPECT_EQ(model.channel(), "Mono");
  EXPECT_EQ(model.outputExtName(), "opus");

  // A refused choice returns false and leaves the current one as it was.
  EXPECT_FALSE(model.chooseRate("12345")) << "a rate the list lacks";
  EXPECT_EQ(model.rate(), "48000");
  EXPECT_FALSE(model.chooseType("ogg"));
  EXPECT_EQ(model.type(), "opus");
}

// A set of one codec: bits -> rates -> channel counts.
std::unique_ptr<zq_mediaprofileset> makeSet(
    const wchar_t* format, const wchar_t* ext,
    std::initializer_list<
        std::pair<const wchar_t*, std::initializer_list<std::pair<const wchar_t*, Strings>>>>
        bits) {
  // Each count ends in a bitrate pair with an empty value. The leaf has to be there to complete
  // the path, but the model tests make no use of a bitrate. Counts are widened character by
  // character, which suits digits.
  auto set = std::make_unique<zq_mediaprofileset>();
  tkv_set_value(set->get_main(), L"format", format);
  tkv_set_value(set->get_main(), L"extname", ext);
  acodec_param& codec = set->get_acodec_param()[L"PCM"];
  tkv_set_value(codec.attrs, L"name", L"PCM");
  tkv_set_value(codec.attrs, L"codec", L"pcm");
  for (const auto& [b, rates] : bits)
    for (const auto& [r, counts] : rates)
      for (const std::string& c : counts)
        codec.sample_fmts[b][r][std::wstring(c.begin(), c.end())] = {L"bitrate", L""};
  return set;
}

// Builds its sets in memory, so expectations here do not depend on the shipped files. The figures
// are picked for their gaps: no 44100 anywhere, a rate without Stereo, a count of 6, a count of 0
// and a type with no extension.
class SmallFormats : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<std::unique_ptr<zq_mediaprofileset>> sets;
    // Rates are given out of order on purpose. With text keys the map holds them as 32000, 48000,
    // 8000, so the model has to sort them by value itself.
    sets.push_back(
        makeSet(L"one", L"aac",
                {{L"16", {{L"48000", {"1", "2"}}, {L"32000", {"1", "6"}}, {L"8000", {"0"}}}},
                 {L"24", {{L"96000", {"2"}}}}}));
    sets.push_back(makeSet(L"two", L"", {{L"8", {{L"22050", {"1"}}}}}));
    model.load(std::move(sets));
  }
  DeviceFormatModel model;
};

TEST_F(SmallFormats, DefaultsWhenTheChoiceIsNotOffered) {
  EXPECT_EQ(model.types(), (Strings{"one", "two"})) << "in the given order";
  EXPECT_EQ(model.rates(), (Strings{"8000", "32000", "48000"}));
  // The fallback is not simply the first entry of the list, which is 8000.
  EXPECT_EQ(model.rate(), "32000") << "no 44100: 32000 comes before 48000";
  EXPECT_EQ(model.channels(), (Strings{"Mono"})) << "counts above 2 are left out";
  EXPECT_EQ(model.channel(), "Mono") << "no Stereo: the first entry";
  ASSERT_TRUE(model.chooseRate("8000"));
  EXPECT_EQ(model.channels(), Strings{"0"}) << "a count without label shows as its number";
  // 48000 offers both 1 and 2. Mono was only a fallback at 32000 and is not carried along, so the
  // default Stereo is selected.
  ASSERT_TRUE(model.chooseRate("48000"));
  EXPECT_EQ(model.channel(), "Stereo");
  ASSERT_TRUE(model.chooseBits("24"));
  EXPECT_EQ(model.rate(), "96000") << "the only rate";
  EXPECT_EQ(model.channel(), "Stereo") << "kept";

  ASSERT_TRUE(model.chooseType("two"));
  EXPECT_EQ(model.outputExtName(), "") << "a type without extension";
  // With no extension to add, names and paths come back unchanged; the path even keeps its old
  // ".m4a".
  EXPECT_EQ(model.setFileExtName("take"), "take");
  EXPECT_EQ(model.replaceExtension("/m/take.m4a"), "/m/take.m4a");
}

TEST_F(SmallFormats, RestoreKeepsWhatStillExists) {
  // Type and channel are matched without regard to case, and the model then reports the spelling
  // of its own lists.
  model.restore("ONE", "24", "96000", "stereo");
  EXPECT_EQ(model.type(), "one");
  EXPECT_EQ(model.bitsChoice(), "24");
  EXPECT_EQ(model.rate(), "96000");
  EXPECT_EQ(model.channel(), "Stereo");

  // Only the type is replaced. The other remembered choices are then tried against the first type,
  // which offers 16, 48000 and Mono, so they hold.
  model.restore("gone", "16", "48000", "Mono");
  EXPECT_EQ(model.type(), "one") << "a type that is gone gives the first";
  EXPECT_EQ(model.rate(), "48000");
  EXPECT_EQ(model.channel(), "Mono");

  // The type "two" offers just 8 bits, 22050 and one channel, so all three remembered values fall
  // back.
  model.restore("two", "16", "48000", "Stereo");
  EXPECT_EQ(model.bitsChoice(), "8") << "choices the type lacks give the defaults";
  EXPECT_EQ(model.rate(), "22050");
  EXPECT_EQ(model.channel(), "Mono");
  // The numeric getters report the choice in effect after the fallback, not the values passed to
  // restore.
  EXPECT_EQ(model.sampleRateValue(), 22050.0);
  EXPECT_EQ(model.channelCount(), 1u);
  EXPECT_EQ(model.bitsValue(), 8u);
}

TEST_F(SmallFormats, ExtensionAndChannelLabels) {
  EXPECT_EQ(model.outputExtName(), "m4a");
  // The extension is appended unless the name already ends in it, compared without regard to case.
  // Another ending counts as part of the name: "a.wav" becomes "a.wav.m4a".
  const std::pair<const char*, const char*> names[] = {{"take", "take.m4a"},
                                                       {"take.M4A", "take.M4A"},
                                                       {"a.wav", "a.wav.m4a"},
                                                       {"take.m4a.x", "take.m4a.x.m4a"}};
  for (auto [given, expected] : names) EXPECT_EQ(model.setFileExtName(given), expected) << given;
  // Here an existing extension is swapped instead. A dot in a folder name is not one, so
  // "/m.d/take" gains ".m4a" at its end, and an empty path stays empty.
  const std::pair<const char*, const char*> paths[] = {{"/m/take.wav", "/m/take.m4a"},
                                                       {"/m/take", "/m/take.m4a"},
                                                       {"/m.d/take", "/m.d/take.m4a"},
                                                       {"", ""}};
  for (auto [given, expected] : paths) EXPECT_EQ(model.replaceExtension(given), expected) << given;
  // Labels are read without regard to case, and other text is read as a number. The way back gives
  // a label where there is one, else the digits.
  EXPECT_EQ(model.textToNum("stereo"), 2);
  EXPECT_EQ(model.textToNum("Mono"), 1);
  EXPECT_EQ(model.textToNum("6"), 6);
  EXPECT_EQ(model.numToText(2), "Stereo");
  EXPECT_EQ(model.numToText(0), "0");
}

// An empty list of sets is a valid state: the getters give empty text and a choice is refused.
TEST(DeviceFormatModel, NoSetsGivesEmptyLists) {
  DeviceFormatModel model;
  model.load(std::vector<std::unique_ptr<zq_mediaprofileset>>{});
  EXPECT_TRUE(model.types().empty());
  EXPECT_TRUE(model.rates().empty());
  EXPECT_EQ(model.channel(), "");
  EXPECT_EQ(model.outputExtName(), "");
  EXPECT_FALSE(model.chooseType("aac"));
}

}  // namespace
