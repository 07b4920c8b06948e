// The rules of the profile editor and the output format window, without a
// toolkit: chains of lists, ties, typed digits, saving and removing the user
// profile, and the format window's lists and information text.
#include "Alert.h"
#include "OutputFormatModel.h"
#include "ProfileEditorModel.h"
#include "Tool.h"
#include "mediaprofile_files.h"
#include "test_env.h"
#include "wide_text.h"
#include "window_sets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using Box = ProfileEditorModel::Box;
using earmark::test::caseDir;
using namespace windowsets;

namespace {

// Turns wide literals and constants such as kVoice into strings, so an expected list can be
// compared with EXPECT_EQ by its text rather than by pointer.
std::vector<std::wstring> L(std::initializer_list<const wchar_t*> items) {
  return {items.begin(), items.end()};
}

// Picks the item with that text, as the user would.
void choose(ProfileEditorModel& editor, Box box, const std::wstring& text) {
  int index = editor.box(box).indexOf(text);
  // A fatal assertion returns only from this helper, not from the test that called it. After a
  // missing item the test runs on with the old choice, so its later expectations may fail as well;
  // the first failure is the one to read.
  ASSERT_GE(index, 0) << "no item " << std::string(text.begin(), text.end());
  editor.chooseItem(box, index);
}

// Collects the GUIDs of the profiles whose "custom" value is exactly "true", in the set's own
// order. Comparing the result with a one-element list proves both which user profile is there and
// that no second one was left behind.
std::vector<std::wstring> customGuids(const zq_mediaprofileset& set) {
  std::vector<std::wstring> out;
  for (const auto& [guid, profile] : set.get_profiles())
    if (std::wstring(profile.get_value(L"custom")) == L"true") out.push_back(guid);
  return out;
}

class ProfileEditorTest : public ::testing::Test {
 protected:
  // Installs the scripted presenter before the test body runs. GoogleTest builds a new fixture
  // object for each test, so alerts->shown() holds only what the current test caused.
  void SetUp() override { m_alerts = std::make_unique<earmark::ScopedAlertPresenter>(alerts); }
  std::shared_ptr<earmark::ScriptedAlertPresenter> alerts =
      std::make_shared<earmark::ScriptedAlertPresenter>();

 private:
  // Declared after alerts, so it is destroyed before that member: members go in reverse order of
  // declaration.
  std::unique_ptr<earmark::ScopedAlertPresenter> m_alerts;
};

TEST_F(ProfileEditorTest, ChoosingProfilesAppliesThemAndSetsTheButtons) {
  auto set = audioSet();
  std::wstring opener = kMusic;
  // The GUID pointer works both ways: fillData() takes the starting profile from it, and ok()
  // writes the result to it. The string therefore has to outlive the editor.
  ProfileEditorModel editor(set.get(), &opener);
  editor.fillData();

  EXPECT_EQ(editor.box(Box::Plan).items, L({L"Voice", L"Music", L"Mine"}));
  // The names in the Plan box and the GUIDs in arrayPlan() run in parallel: index 1 is "Music" in
  // one and kMusic in the other. Whatever changes one list must change the other in the same
  // place.
  EXPECT_EQ(editor.arrayPlan(), L({kVoice, kMusic, kMine}));
  ASSERT_NE(editor.customProfile(), nullptr);
  EXPECT_EQ(std::wstring(editor.customProfile()->get_value(L"guid")), kMine);
  // The opener's profile, applied through the whole audio chain.
  EXPECT_EQ(editor.box(Box::Plan).text, L"Music");
  EXPECT_EQ(editor.box(Box::ACodec).text, L"libmp3lame");
  // The rates are ordered as strings, so "8000" comes after "44100" because '8' is greater than
  // '4'. A test that picks a rate by position has to allow for this.
  EXPECT_EQ(editor.box(Box::ASampleRate).items, L({L"11025", L"44100", L"8000"})) << "text order";
  EXPECT_EQ(editor.box(Box::ASampleRate).text, L"44100");
  EXPECT_EQ(editor.box(Box::AChannel).text, L"2");
  EXPECT_EQ(editor.box(Box::ABitrate).items, L({L"128000", L"192000"}));
  EXPECT_EQ(editor.box(Box::ABitrate).text, L"192000");
  // Music is not a user profile, so it cannot be removed. Filling the boxes from a profile must
  // not count as an edit either, or Save would be on before the user had touched anything.
  EXPECT_FALSE(editor.removeEnabled());
  EXPECT_FALSE(editor.saveEnabled());
  EXPECT_FALSE(editor.box(Box::VCodec).enabled) << "audio profiles have no video";

  choose(editor, Box::Plan, L"Mine");
  EXPECT_EQ(editor.profile(), kMine);
  EXPECT_EQ(editor.box(Box::ACodec).text, L"aac");
  EXPECT_EQ(editor.box(Box::ASampleRate).text, L"48000");
  EXPECT_EQ(editor.box(Box::ABitrate).text, L"128000");
  EXPECT_TRUE(editor.removeEnabled());
  EXPECT_FALSE(editor.saveEnabled());

  choose(editor, Box::Plan, L"Voice");
  EXPECT_FALSE(editor.removeEnabled());
  EXPECT_EQ(editor.box(Box::Plan).text, L"Voice");
  // Called directly although the button is off, so the check has to be in remove() itself and not
  // only in the button's state.
  editor.remove();  // a built-in profile is never removed
  EXPECT_NE(set->find_profile(kVoice), nullptr);
  EXPECT_EQ(opener, kMusic) << "only OK hands a GUID back";
}

TEST_F(ProfileEditorTest, OpenerProfileMissingStartsOnTheFirst) {
  auto set = audioSet();
  std::wstring opener = L"not-there";
  ProfileEditorModel editor(set.get(), &opener);
  editor.fillData();
  // An unknown GUID is no error: the first listed profile is taken and its values go through the
  // same chain of boxes as a profile the opener had named.
  EXPECT_EQ(editor.profile(), kVoice);
  EXPECT_EQ(editor.box(Box::ASampleRate).text, L"11025");
  EXPECT_EQ(editor.box(Box::ABitrate).text, L"24000");
}

// The audio boxes form a chain of codec, sample rate, channels and bitrate. A choice in one
// refills those after it; each keeps its value if the new list still holds it and otherwise takes
// the first item. The order matters, because each list depends on the choices before it.
TEST_F(ProfileEditorTest, AudioChainKeepsPermittedValuesAndFallsBackToTheFirst) {
  auto set = audioSet();
  std::wstring opener = kMusic;  // libmp3lame 44100 2 192000
  ProfileEditorModel editor(set.get(), &opener);
  editor.fillData();

  // aac permits 44100 and 2 channels, not 192000 there: rate and channels kept, bitrate first.
  choose(editor, Box::ACodec, L"aac");
  EXPECT_EQ(editor.box(Box::ASampleRate).items, L({L"44100", L"48000"}));
  EXPECT_EQ(editor.box(Box::ASampleRate).text, L"44100");
  EXPECT_EQ(editor.box(Box::AChannel).text, L"2");
  EXPECT_EQ(editor.box(Box::ABitrate).items, L({L"96000", L"128000"}));
  EXPECT_EQ(editor.box(Box::ABitrate).text, L"96000");
  // An edited value no longer matches the stored profile, so the Plan box changes to the custom
  // name and Save comes on. ok() later depends on this state to decide whether to save first.
  EXPECT_EQ(editor.box(Box::Plan).text, ProfileEditorModel::kCustomName);
  EXPECT_TRUE(editor.saveEnabled());

  choose(editor, Box::ASampleRate, L"48000");
  EXPECT_EQ(editor.box(Box::AChannel).items, L({L"1", L"2"}));
  choose(editor, Box::AChannel, L"1");
  // The bitrates depend on rate and channels together: aac offers 96000 and 128000 for 44100 Hz
  // with two channels, but only 64000 for 48000 Hz with one.
  EXPECT_EQ(editor.box(Box::ABitrate).items, L({L"64000"}));

  // Back to mp3: 48000 is not permitted, so the first rate; its only channel.
  choose(editor, Box::ACodec, L"libmp3lame");
  EXPECT_EQ(editor.box(Box::ASampleRate).text, L"11025");
  EXPECT_EQ(editor.box(Box::AChannel).text, L"1");
  EXPECT_EQ(editor.box(Box::ABitrate).items, L({L"16000", L"24000"}));

  // A codec without 16-bit entries lists what it holds (its 24-bit entries).
  choose(editor, Box::ACodec, L"pcm_s24le");
  EXPECT_EQ(editor.box(Box::ASampleRate).items, L({L"96000"}));
  EXPECT_EQ(editor.box(Box::AChannel).items, L({L"2"}));
  EXPECT_EQ(editor.box(Box::ABitrate).items, L({L"4608000"}));
}

TEST_F(ProfileEditorTest, TypedDigitsStopAtTheFirstOtherCharacter) {
  auto set = dvdSet();
  std::wstring opener = kPalDvd;
  ProfileEditorModel editor(set.get(), &opener);
  editor.fillData();
  EXPECT_FALSE(editor.saveEnabled());

  // Reading "12a3" stops at the 'a', so the 3 after it is dropped and not joined on to make 123.
  // As 12 is not a listed bitrate, the box shows it as text with no current item.
  editor.controlTextDidChange(ProfileEditorModel::VideoBitrate, L"12a3");
  EXPECT_EQ(editor.box(Box::VBitrate).text, L"12");
  EXPECT_EQ(editor.box(Box::VBitrate).current, -1);
  EXPECT_EQ(editor.box(Box::Plan).text, ProfileEditorModel::kCustomName);
  EXPECT_TRUE(editor.saveEnabled());

  choose(editor, Box::VFrameSize, ProfileEditorModel::kCustomSize);
  // Blanks are passed over and do not end the number: " 6 4x1" gives 6 and 4, then stops at the
  // 'x', which leaves "64".
  editor.controlTextDidChange(ProfileEditorModel::WidthField, L" 6 4x1");
  EXPECT_EQ(editor.fieldText(ProfileEditorModel::WidthField), L"64");
  EXPECT_EQ(editor.stepperValue(ProfileEditorModel::WidthField), 64);
  // Fourteen digits are more than a 32-bit integer can hold. The stepper's value has to stop at
  // kStepperMax instead of wrapping round.
  editor.controlTextDidChange(ProfileEditorModel::HeightField, L"99999999999999");
  EXPECT_EQ(editor.stepperValue(ProfileEditorModel::HeightField), ProfileEditorModel::kStepperMax);
}

// Standard, frame size and frame rate are tied in this format: pal goes with 720x576 and 25, ntsc
// with 720x480 and 29.97. The test changes each of the three in turn and expects the other two to
// follow, so no handler may rely on being the only way in.
TEST_F(ProfileEditorTest, DiscFormatTiesSizeRateAndStandard) {
  auto set = dvdSet();
  std::wstring opener = kNtscDvd;
  ProfileEditorModel editor(set.get(), &opener);
  editor.fillData();
  EXPECT_EQ(editor.box(Box::VStandard).items, L({L"ntsc", L"pal"}));
  EXPECT_EQ(editor.box(Box::VFrameSize).text, L"720x480");
  EXPECT_EQ(editor.fieldText(ProfileEditorModel::WidthField), L"720");
  EXPECT_EQ(editor.fieldText(ProfileEditorModel::HeightField), L"480");
  EXPECT_FALSE(editor.customSizeEnabled());

  choose(editor, Box::VStandard, L"pal");
  EXPECT_EQ(editor.box(Box::VFrameSize).text, L"720x576");
  EXPECT_EQ(editor.box(Box::VFrameRate).text, L"25");
  EXPECT_EQ(editor.fieldText(ProfileEditorModel::HeightField), L"576");

  choose(editor, Box::VFrameRate, L"29.97");
  EXPECT_EQ(editor.box(Box::VFrameSize).text, L"720x480");
  EXPECT_EQ(editor.box(Box::VStandard).text, L"ntsc");

  choose(editor, Box::VFrameSize, L"720x576");
  EXPECT_EQ(editor.box(Box::VFrameRate).text, L"25");
  EXPECT_EQ(editor.box(Box::VStandard).text, L"pal");

  choose(editor, Box::VFrameSize, L"original");
  // "original" names no dimensions, so the width field shows 0 instead of keeping the 720 of the
  // size chosen before.
  EXPECT_EQ(editor.fieldText(ProfileEditorModel::WidthField), L"0");
  EXPECT_EQ(editor.box(Box::VStandard).text, L"ntsc") << "any size but the PAL one is NTSC";
}

TEST_F(ProfileEditorTest, StandardBoxFollowsEachProfile) {
  auto set = videoSet();
  std::wstring opener = kSmall;
  ProfileEditorModel editor(set.get(), &opener);
  editor.fillData();
  EXPECT_TRUE(editor.box(Box::VStandard).enabled);

  // No standard: "auto" alone, disabled; the profile's own size in the fields.
  choose(editor, Box::Plan, L"Own size");
  // The box is refilled for each profile, not just switched off. A "pal" left over from the
  // profile before would otherwise still be shown, and could be saved, for a profile that has no
  // standard.
  EXPECT_EQ(editor.box(Box::VStandard).items, L({L"auto"}));
  EXPECT_EQ(editor.box(Box::VStandard).text, L"auto");
  EXPECT_FALSE(editor.box(Box::VStandard).enabled);
  EXPECT_EQ(editor.box(Box::VBitrate).text, L"5000000") << "an unlisted bitrate is shown as text";
  EXPECT_EQ(editor.box(Box::VBitrate).current, -1);
  EXPECT_EQ(editor.fieldText(ProfileEditorModel::WidthField), L"500");
  EXPECT_EQ(editor.stepperValue(ProfileEditorModel::HeightField), 300);
  EXPECT_TRUE(editor.customSizeEnabled());
  // The format window's test below reports this 500x300 profile with "30.0 fps", while the list
  // item reads "30". A comparison as text would find no match and leave the box without its item.
  EXPECT_EQ(editor.box(Box::VFrameRate).text, L"30") << "rates compare as numbers";

  // Going back has to undo everything the profile without a standard did: the list is filled
  // again, the box comes back on and the size fields are locked.
  choose(editor, Box::Plan, L"Small");
  EXPECT_EQ(editor.box(Box::VStandard).text, L"pal");
  EXPECT_TRUE(editor.box(Box::VStandard).enabled);
  EXPECT_EQ(editor.box(Box::VBitrate).text, L"500000");
  EXPECT_FALSE(editor.customSizeEnabled());
}

// A custom width or height that is odd is rounded up to the next even number, so 641x479 is stored
// as 642x480. The width arrives through the stepper's handler and the height as typed text, which
// covers both ways in.
TEST_F(ProfileEditorTest, CustomSizeIsStoredEven) {
  auto set = videoSet();
  std::wstring opener = kSmall;
  ProfileEditorModel editor(set.get(), &opener);
  editor.fillData();
  choose(editor, Box::VFrameSize, ProfileEditorModel::kCustomSize);
  EXPECT_EQ(editor.fieldText(ProfileEditorModel::WidthField), L"320")
      << "no custom size in this profile";
  EXPECT_TRUE(editor.customSizeEnabled());
  editor.cusWidthChange(641);
  editor.controlTextDidChange(ProfileEditorModel::HeightField, L"479");
  editor.saveNamed(L"Odd size");

  const zq_mediaprofile* made = set->find_profile(editor.profile().c_str());
  ASSERT_NE(made, nullptr);
  // A custom size takes two entries: "framesize" holds only the label "custom...", and that label
  // is itself the key under which the real size is kept. Code that reads a frame size has to
  // follow the label to the second entry.
  EXPECT_EQ(std::wstring(made->get_vcodec_value(L"framesize")), L"custom...");
  EXPECT_EQ(std::wstring(made->get_vcodec_value(L"custom...")), L"642x480");
  // In this format a custom size leaves the standard alone, unlike the disc format, where the size
  // decides it.
  EXPECT_EQ(std::wstring(made->get_vcodec_value(L"standard")), L"pal");
  EXPECT_EQ(std::wstring(made->get_value(L"name")), L"Odd size");
  EXPECT_NE(readFile(userCopy("zqaviprofile.xml")).find("642x480"), std::string::npos);
}

TEST_F(ProfileEditorTest, OkWithCustomSavesAndReturnsTheNewGuid) {
  auto set = audioSet();
  std::wstring opener = kVoice;
  {
    ProfileEditorModel editor(set.get(), &opener);
    editor.fillData();
    choose(editor, Box::ABitrate, L"16000");
    ASSERT_EQ(editor.box(Box::Plan).text, ProfileEditorModel::kCustomName);
    // With the custom name showing, ok() saves the edited values as a new profile first and only
    // then writes that profile's GUID to opener.
    editor.ok();
  }
  ASSERT_NE(opener, kVoice);
  // A GUID in text form has 32 hexadecimal digits and four hyphens, 36 characters in all.
  EXPECT_EQ(opener.size(), 36u);
  const zq_mediaprofile* made = set->find_profile(opener.c_str());
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(std::wstring(made->get_value(L"name")), L"[custom]");
  EXPECT_EQ(std::wstring(made->get_value(L"custom")), L"true");
  EXPECT_EQ(std::wstring(made->get_acodec_value(L"bitrate")), L"16000");
  // Only the bitrate was edited. The new profile starts as a copy of the chosen one, so the
  // untouched rate is still Voice's 11025.
  EXPECT_EQ(std::wstring(made->get_acodec_value(L"sample_rate")), L"11025");
  EXPECT_FALSE(made->has_vcodec()) << "an audio profile gains no video values";
  EXPECT_EQ(set->find_profile(kMine), nullptr) << "the new user profile replaced the old one";

  // The per-user copy holds the change; the built-in file is untouched.
  zq_mediaprofileset reread;
  const std::string copy = userCopy("zqtstprofile.xml");
  ASSERT_TRUE(reread.load(std::wstring(copy.begin(), copy.end()).c_str()));
  // Checked on a set read back from disk, since the set in memory would look right even if nothing
  // had been written. The one-element list also shows that the replaced user profile is gone from
  // the file.
  EXPECT_EQ(customGuids(reread), std::vector<std::wstring>{opener});
  EXPECT_EQ(readFile(caseDir() + "/builtin/zqtstprofile.xml"), kAudioSet);

  // Without "[custom]" OK hands back the chosen profile as it is.
  std::wstring second = kVoice;
  ProfileEditorModel editor(set.get(), &second);
  editor.fillData();
  choose(editor, Box::Plan, L"Music");
  editor.ok();
  EXPECT_EQ(second, kMusic);
  EXPECT_TRUE(alerts->shown().empty());
}

TEST_F(ProfileEditorTest, SecondSaveReplacesTheFirst) {
  auto set = audioSet();
  std::wstring opener = kVoice;
  ProfileEditorModel editor(set.get(), &opener);
  editor.fillData();
  editor.saveNamed(L"First");
  // Kept as a copy because each save makes a new GUID, and editor.profile() will name another
  // profile after the next one.
  const std::wstring first = editor.profile();
  EXPECT_EQ(customGuids(*set), std::vector<std::wstring>{first})
      << "replaced the file's user profile";
  choose(editor, Box::ABitrate, L"16000");
  editor.saveNamed(L"");  // no name: the user profile's

  // There is at most one user profile after a save: the second save adds its own and takes out the
  // first, even though both carry the same name.
  EXPECT_EQ(customGuids(*set), std::vector<std::wstring>{editor.profile()});
  EXPECT_NE(editor.profile(), first);
  EXPECT_EQ(editor.box(Box::Plan).items, L({L"Voice", L"Music", L"First"}));
  // The editor puts the saved profile at the end of its own list whatever its random GUID is. The
  // format window lists by GUID, so a position found in one window does not hold in the other.
  EXPECT_EQ(editor.arrayPlan().back(), editor.profile());
  EXPECT_EQ(editor.box(Box::Plan).current, 2);
  EXPECT_TRUE(editor.removeEnabled());
  EXPECT_FALSE(editor.saveEnabled());
}

TEST_F(ProfileEditorTest, RemovingTheTopProfileMakesTheNextCurrent) {
  auto set = audioSet();
  // A copy, not a reference: giving it another GUID must leave the set's own kMine entry as it
  // was.
  zq_mediaprofile top = *set->find_profile(kMine);
  top.set_value(L"guid", L"00000000-0000-0000-0000-000000000000");
  set->add_profile(top);  // a second user profile, first in GUID order
  std::wstring opener = L"00000000-0000-0000-0000-000000000000";
  ProfileEditorModel editor(set.get(), &opener);
  editor.fillData();
  ASSERT_EQ(editor.box(Box::Plan).current, 0);
  ASSERT_TRUE(editor.removeEnabled());

  editor.remove();
  EXPECT_EQ(editor.profile(), kVoice);
  // The index is 0 before and after the removal but stands for another profile. The values have to
  // be loaded again even though the index did not change; otherwise the boxes would still show
  // those of the removed profile.
  EXPECT_EQ(editor.box(Box::Plan).current, 0);
  EXPECT_EQ(editor.box(Box::Plan).text, L"Voice");
  EXPECT_EQ(editor.box(Box::Plan).items, L({L"Voice", L"Music", L"Mine"}));
  EXPECT_EQ(editor.arrayPlan(), L({kVoice, kMusic, kMine}));
  EXPECT_EQ(editor.box(Box::ASampleRate).text, L"11025") << "the shown values are Voice's";
  EXPECT_EQ(editor.box(Box::ABitrate).text, L"24000");
  EXPECT_FALSE(editor.removeEnabled());
  // Both user profiles are called "Mine", so only the GUID tells them apart. Removing by name or
  // by the "custom" mark could take the wrong one.
  EXPECT_EQ(set->find_profile(L"00000000-0000-0000-0000-000000000000"), nullptr);
  EXPECT_NE(set->find_profile(kMine), nullptr) << "the other user profile is not the removed one";
  EXPECT_EQ(readFile(userCopy("zqtstprofile.xml")).find("00000000-0000"), std::string::npos);
}

// A save has to copy the current profile before it removes the old user profile. Here the copy
// cannot be made, and with the steps the other way round the user would lose "Mine" and get
// nothing for it.
TEST_F(ProfileEditorTest, FailedCloneRemovesNothing) {
  auto set = audioSet();
  std::wstring opener = kVoice;
  ProfileEditorModel editor(set.get(), &opener);
  editor.fillData();
  set->remove_profile(kVoice);  // the current profile disappears from the set
  editor.saveNamed(L"Lost");
  EXPECT_NE(set->find_profile(kMine), nullptr);
  EXPECT_EQ(editor.arrayPlan(), L({kVoice, kMusic, kMine}));
  EXPECT_FALSE(fs::exists(userCopy("zqtstprofile.xml")));
}

TEST_F(ProfileEditorTest, FailedWriteTellsTheUser) {
  auto set = audioSet();
  // A file where the per-user folder belongs: it cannot be created.
  const std::string folder = to_narrow(zq_user_profile_folder());
  // The parent folder must exist, or the blocking file could not be created and the save would
  // have nothing in its way.
  fs::create_directories(fs::path(folder).parent_path());
  std::ofstream(folder) << "in the way";
  std::wstring opener = kVoice;
  ProfileEditorModel editor(set.get(), &opener);
  editor.fillData();
  editor.saveNamed(L"Unsaved");
  ASSERT_EQ(alerts->shown().size(), 1u);
  EXPECT_NE(alerts->shown()[0].text.find("not saved"), std::string::npos)
      << alerts->shown()[0].text;
  // The new profile stays in the set after the failed write, so the user can go on working with
  // it; only the file lacks it.
  EXPECT_NE(set->find_profile(editor.profile().c_str()), nullptr) << "kept for this run";
}

TEST_F(ProfileEditorTest, EveryShippedPcmCodecListsAndSavesWhatItHolds) {
  // The shipped PCM codecs: 16-bit ones and those without a 16-bit entry
  // (24-bit, 32-bit, 8-bit, mu-law, A-law) alike.
  size_t codecs = 0;
  for (size_t i = 0; i < zq_profile_file_count; ++i) {
    const std::string file = to_narrow(zq_profile_files[i].file);
    zq_mediaprofileset set;
    ASSERT_TRUE(set.load(to_wide(earmark::test::appDir() + "/mediaprofiles/" + file).c_str()))
        << file;
    // Each built-in profile shows its own values in full lists.
    for (const auto& [guid, profile] : set.get_profiles()) {
      const std::string name = to_narrow(profile.get_value(L"name"));
      SCOPED_TRACE(file + ": " + name);
      std::wstring opener = guid;
      ProfileEditorModel editor(&set, &opener);
      editor.fillData();
      // Only the first pair names its type. The list's element type is deduced from it, and the
      // other braces are converted to the same type.
      for (auto [box, key] : {std::pair{Box::ACodec, L"codec"},
                              {Box::ASampleRate, L"sample_rate"},
                              {Box::AChannel, L"channel"},
                              {Box::ABitrate, L"bitrate"}})
        EXPECT_EQ(editor.box(box).selected(), profile.get_acodec_value(key)) << to_narrow(key);
    }
    for (const auto& [entryName, entry] : set.get_acodec_param()) {
      const std::wstring codec = entry.get_value(L"codec");
      // rfind with position 0 can match only at the start, so this is a prefix test that does not
      // search the rest of the name.
      if (codec.rfind(L"pcm_", 0) != 0) continue;
      ++codecs;
      SCOPED_TRACE(file + ": " + to_narrow(codec));
      // Each codec gets its own copy of the set. The save below adds and replaces profiles, and
      // without the copy one codec's result would be the next one's starting point.
      zq_mediaprofileset copy = set;
      std::wstring opener = copy.get_profiles().begin()->first;
      ProfileEditorModel editor(&copy, &opener);
      editor.fillData();
      choose(editor, Box::ACodec, codec);
      // These three lists are refilled by the codec choice. An empty list, or one without a
      // selection, would let a profile be saved that lacks a value.
      for (Box box : {Box::ASampleRate, Box::AChannel, Box::ABitrate}) {
        EXPECT_TRUE(editor.box(box).hasItems()) << "box " << box;
        EXPECT_FALSE(editor.box(box).selected().empty()) << "box " << box;
      }
      editor.saveNamed(L"Mine");
      ASSERT_NE(editor.customProfile(), nullptr);
      // What recording will use: every value set and inside the codec's space.
      zq_mediaprofileset reread;
      ASSERT_TRUE(reread.load(to_wide(userCopy(file)).c_str()));
      const zq_mediaprofile* made = reread.find_profile(editor.profile().c_str());
      ASSERT_NE(made, nullptr);
      for (const wchar_t* key : {L"codec", L"sample_rate", L"channel", L"bitrate"})
        EXPECT_NE(std::wstring(made->get_acodec_value(key)), L"") << to_narrow(key);
      EXPECT_EQ(std::wstring(made->get_acodec_value(L"codec")), codec);
      // The permitted values are found step by step: codec, sample format, rate, channel and then
      // the bitrate list. The codec's first sample format is used here, and the saved bitrate must
      // be in the list at the end of that path.
      const acodec_channel_map* channels =
          reread.find_audio_channels(codec.c_str(), entry.sample_fmts.begin()->first.c_str(),
                                     made->get_acodec_value(L"sample_rate"));
      ASSERT_NE(channels, nullptr);
      auto it = channels->find(made->get_acodec_value(L"channel"));
      ASSERT_NE(it, channels->end());
      const std::vector<std::wstring> bitrates = zq_split_list(it->second.second);
      EXPECT_NE(std::find(bitrates.begin(), bitrates.end(), made->get_acodec_value(L"bitrate")),
                bitrates.end());
    }
  }
  // Guards the loop itself: if no codec matched the prefix, the checks inside would never run and
  // the test would pass empty. The count is per file, so a codec listed in two files counts twice.
  EXPECT_GE(codecs, 13u) << "the shipped PCM codecs were found";
  EXPECT_TRUE(alerts->shown().empty());
}

TEST_F(ProfileEditorTest, SetWithoutProfilesDisablesTheControls) {
  auto set = audioSet();
  // Only the profiles are taken out; the codec parameters stay. The controls must go off for want
  // of a profile, even though there would be values to list.
  set->get_profiles().clear();
  std::wstring opener = kVoice;
  ProfileEditorModel editor(set.get(), &opener);
  editor.fillData();
  EXPECT_FALSE(editor.hasProfiles());
  for (Box box :
       {Box::Plan, Box::ACodec, Box::ASampleRate, Box::AChannel, Box::ABitrate, Box::VCodec})
    EXPECT_FALSE(editor.box(box).enabled) << box;
  EXPECT_FALSE(editor.saveEnabled());
  EXPECT_FALSE(editor.removeEnabled());
  // With no profile to copy, both calls must do nothing: no profile appears in the set and the
  // opener's GUID stays as it was.
  editor.saveNamed(L"x");
  editor.ok();
  EXPECT_EQ(opener, kVoice);
  EXPECT_TRUE(set->get_profiles().empty());
}

TEST(ProfileEditorNames, NameDialogProposal) {
  EXPECT_EQ(ProfileEditorModel::nameToShow(L""), L"[custom]");
  EXPECT_EQ(ProfileEditorModel::nameToShow(L"Mine"), L"Mine");
  // The splitter trims blanks around each item and drops empty ones, so "1, 2,,3 " gives three
  // items and not four.
  EXPECT_EQ(zq_split_list(L"1, 2,,3 "), L({L"1", L"2", L"3"}));
  EXPECT_TRUE(zq_split_list(L"").empty());
}

// --- output format window ------------------------------------------------------

TEST(OutputFormat, StartsOnTheFirstFormatAndSwitchesToFirstProfiles) {
  // The namespace has to be written out: the new variable's name is already in scope in its own
  // initializer and hides the function of the same name.
  zq_formattable table = windowsets::table();
  OutputFormatModel window(&table, L"", L"");
  window.awakeFromNib();
  EXPECT_FALSE(window.ownFill());
  EXPECT_EQ(window.items(OutputFormatModel::Format), L({L"avi", L"dvd", L"tst"}));
  EXPECT_EQ(window.format(), L"avi");
  EXPECT_EQ(window.current(OutputFormatModel::Format), 0);
  // An empty format falls back to the first one, but an empty GUID does not pick a profile. The
  // user, a change of format or opening the list does that.
  EXPECT_EQ(window.current(OutputFormatModel::Plan), -1) << "no GUID given";

  window.chooseItem(OutputFormatModel::Format, 2);
  EXPECT_EQ(window.format(), L"tst");
  EXPECT_EQ(window.items(OutputFormatModel::Plan), L({L"Voice", L"Music", L"Mine"}));
  EXPECT_EQ(window.current(OutputFormatModel::Plan), 0);
  EXPECT_EQ(window.guid(), kVoice);
  EXPECT_EQ(window.info(), L"Audio: libmp3lame, 11025 Hz, 1 channel(s), 24000 bit/s\n");

  window.chooseItem(OutputFormatModel::Plan, 2);
  EXPECT_EQ(window.guid(), kMine);
  window.chooseItem(OutputFormatModel::Format, 2);  // the same format again
  // Choosing the format that is already current must not count as a switch, or it would put the
  // user's profile back to the first one.
  EXPECT_EQ(window.guid(), kMine);

  window.chooseItem(OutputFormatModel::Format, 1);
  EXPECT_EQ(window.guid(), kPalDvd);
  EXPECT_EQ(window.info(),
            L"Video: mpeg2video, 25 fps, 720x576, 6000000 bit/s\nAudio: ac3, 48000 Hz, 2 "
            L"channel(s), 448000 bit/s\n");
  window.chooseItem(OutputFormatModel::Format, 0);
  window.chooseItem(OutputFormatModel::Plan, 1);
  EXPECT_EQ(window.guid(), kOwnSize);
  // rfind at position 0 compares only the start of the text, so the audio line after it is left
  // unchecked.
  EXPECT_EQ(window.info().rfind(L"Video: mpeg4, 30.0 fps, 500x300, 5000000 bit/s\n", 0), 0u)
      << "the custom size";
}

TEST(OutputFormat, GivenChoiceIsSelectedAndUnlistedValuesBecomeTheFirstOnPopUp) {
  zq_formattable table = windowsets::table();
  OutputFormatModel window(&table, L"tst", kMusic);
  window.awakeFromNib();
  EXPECT_EQ(window.current(OutputFormatModel::Format), 2);
  EXPECT_EQ(window.current(OutputFormatModel::Plan), 1);
  EXPECT_EQ(window.info(), L"Audio: libmp3lame, 44100 Hz, 2 channel(s), 192000 bit/s\n");

  OutputFormatModel stale(&table, L"tst", L"gone");
  stale.awakeFromNib();
  EXPECT_EQ(stale.current(OutputFormatModel::Plan), -1);
  EXPECT_EQ(stale.info(), L"No profile is chosen: open the Profile list to choose one.");
  // Opening the list is what settles a stale choice: until then the unknown GUID stays unselected,
  // and now the first profile, its GUID and its information text are set together.
  stale.comboBoxWillPopUp(OutputFormatModel::Plan);
  EXPECT_EQ(stale.guid(), kVoice);
  EXPECT_EQ(stale.current(OutputFormatModel::Plan), 0);
  EXPECT_EQ(stale.info(), L"Audio: libmp3lame, 11025 Hz, 1 channel(s), 24000 bit/s\n");

  OutputFormatModel unknown(&table, L"wma", L"");
  unknown.awakeFromNib();
  EXPECT_EQ(unknown.current(OutputFormatModel::Format), -1);
  // No set belongs to an unknown format, so callers have to check for null before they open the
  // profile editor.
  EXPECT_EQ(unknown.profileEditorSet(), nullptr);
  unknown.comboBoxWillPopUp(OutputFormatModel::Format);
  EXPECT_EQ(unknown.format(), L"avi");
  EXPECT_EQ(unknown.current(OutputFormatModel::Format), 0);
}

TEST(OutputFormat, EmptyTableOffersNothing) {
  zq_formattable empty;
  OutputFormatModel window(&empty, L"", L"x");
  window.awakeFromNib();
  window.comboBoxWillPopUp(OutputFormatModel::Format);
  window.comboBoxWillPopUp(OutputFormatModel::Plan);
  EXPECT_TRUE(window.items(OutputFormatModel::Format).empty());
  EXPECT_TRUE(window.items(OutputFormatModel::Plan).empty());
  EXPECT_EQ(window.profileEditorSet(), nullptr);
  // With nothing to choose from, opening the lists must neither reach for a first item nor wipe
  // the GUID that was given.
  EXPECT_EQ(window.guid(), L"x");

  zq_formattable bare;
  bare[L"tst"] = audioSet();
  bare[L"tst"]->get_profiles().clear();
  OutputFormatModel noProfiles(&bare, L"", L"");
  noProfiles.awakeFromNib();
  EXPECT_EQ(noProfiles.format(), L"tst");
  // The format does have a set here, but without profiles the editor is offered none, just as for
  // an unknown format.
  EXPECT_EQ(noProfiles.profileEditorSet(), nullptr);
  EXPECT_EQ(noProfiles.info(), L"This format has no profile.");
}

TEST(OutputFormat, ProfileEditorChangesAreListedAfterItCloses) {
  // This test does not use the fixture, so it installs a presenter of its own for the saves below.
  earmark::ScopedAlertPresenter quiet(std::make_shared<earmark::ScriptedAlertPresenter>());
  zq_formattable table = windowsets::table();
  OutputFormatModel window(&table, L"tst", kMine);
  window.awakeFromNib();
  {
    // The editor works on the window's own set and GUID, so ok() changes the window's choice
    // directly. The window's lists stay as they were until profileEditorClosed() reads the set
    // again, and that call has to follow each time.
    ProfileEditorModel editor(window.profileEditorSet(), window.profileEditorGuid());
    editor.fillData();
    editor.saveNamed(L"Edited");
    editor.ok();
  }
  window.profileEditorClosed();
  // Listed in GUID order; the new GUID is random.
  std::vector<std::wstring> names = window.items(OutputFormatModel::Plan);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, L({L"Edited", L"Music", L"Voice"}));
  ASSERT_GE(window.current(OutputFormatModel::Plan), 0);
  EXPECT_EQ(window.items(OutputFormatModel::Plan)[window.current(OutputFormatModel::Plan)],
            L"Edited");
  EXPECT_EQ(window.guid(), window.arrayPlan()[window.current(OutputFormatModel::Plan)]);

  // The chosen profile removed, then Cancel: the first profile is chosen.
  {
    ProfileEditorModel editor(window.profileEditorSet(), window.profileEditorGuid());
    editor.fillData();
    // remove() changes the shared set at once and does not wait for ok(). Closing without OK
    // therefore leaves the window with a GUID that is no longer in the set.
    editor.remove();
  }
  window.profileEditorClosed();
  EXPECT_EQ(window.guid(), kVoice);
  EXPECT_EQ(window.current(OutputFormatModel::Plan), 0);
}

TEST(OutputFormat, OwnTableLoadsThePreferenceFilesUserCopyFirst) {
  // Has to come before awakeFromNib(): without a table from the caller the model loads its own,
  // and the built-in files are looked up under this path.
  Tool::setExePath(earmark::test::appDir());
  if (!fs::exists(earmark::test::appDir() + "/mediaprofiles/zqmp3profile.xml"))
    GTEST_SKIP() << "no built-in profiles";
  const std::string user = to_narrow(zq_user_profile_folder());
  fs::create_directories(user);
  std::string mp3 = readFile(earmark::test::appDir() + "/mediaprofiles/zqmp3profile.xml");
  // Ten is the length of "<profiles>". The tag is put back with one more profile right after it,
  // so the user copy differs from the built-in file by a name the test can look for.
  mp3.replace(mp3.find("<profiles>"), 10,
              "<profiles><profile guid=\"0-user\" name=\"User copy\"><video/><audio/></profile>");
  // The unnamed stream is closed at the end of this statement, so the whole file is on disk before
  // the model reads it.
  std::ofstream(user + "/zqmp3profile.xml") << mp3;

  OutputFormatModel window(nullptr, L"mp3", L"0-user");
  window.awakeFromNib();
  Tool::setExePath("");
  EXPECT_TRUE(window.ownFill());
  EXPECT_EQ(window.allowType().size(), 16u);
  EXPECT_EQ(window.allowType().front(), L"zqac3profile.xml");
  EXPECT_GE(window.items(OutputFormatModel::Format).size(), 10u);
  EXPECT_EQ(window.current(OutputFormatModel::Plan), 0);
  EXPECT_EQ(window.items(OutputFormatModel::Plan).front(), L"User copy");
}

TEST_F(ProfileEditorTest, ADamagedUserCopyIsKeptAsideBeforeAnythingWritesOverIt) {
  Tool::setExePath(earmark::test::appDir());
  if (!fs::exists(earmark::test::appDir() + "/mediaprofiles/zqmp3profile.xml"))
    GTEST_SKIP() << "no built-in profiles";
  const std::string user = to_narrow(zq_user_profile_folder());
  fs::create_directories(user);
  const std::string copy = user + "/zqmp3profile.xml";
  // A user copy cut short in the middle of its profiles, as a full disk leaves it.
  std::string damaged = readFile(earmark::test::appDir() + "/mediaprofiles/zqmp3profile.xml");
  // Forty characters from the start of "<profiles>" are the ten of the tag and thirty more, so the
  // text ends soon after the list opens and its closing tags are missing.
  damaged = damaged.substr(0, damaged.find("<profiles>") + 40);
  std::ofstream(copy) << damaged;

  // Loading a table: the shipped file is used and the copy is kept aside.
  zq_formattable table;
  // Loading alone already moves the damaged copy to the ".unreadable" name. A later save can then
  // write a new file without destroying what the user had.
  zq_load_format_table(table, zq_profile_use::app_recording);
  zq_mediaprofileset* mp3 = zq_find_format(table, L"mp3");
  ASSERT_NE(mp3, nullptr);
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_EQ(readFile(copy + ".unreadable"), damaged);

  // The copy goes bad again after the load: the editor's save keeps it aside too.
  std::string damagedAgain = damaged + "<garbage";
  std::ofstream(copy) << damagedAgain;
  std::wstring opener = mp3->get_profiles().begin()->first;
  {
    ProfileEditorModel editor(mp3, &opener);
    editor.fillData();
    editor.saveNamed(L"Mine");
  }
  Tool::setExePath("");
  EXPECT_EQ(readFile(copy + ".unreadable"), damagedAgain);
  zq_mediaprofileset saved;
  ASSERT_TRUE(saved.load(to_wide(copy).c_str()));
  // "Mine" is the profile's name and not its GUID, so this lookup goes by name; the GUID made by
  // the save is not known here.
  EXPECT_NE(saved.find_profile(L"Mine", true), nullptr);
  EXPECT_TRUE(alerts->shown().empty());

  // A good copy stays where it is.
  EXPECT_TRUE(zq_keep_unreadable_user_copy(to_wide(copy)));
  EXPECT_TRUE(fs::exists(copy));
}

TEST(OutputFormat, InformationTextComesFromTheStringsTable) {
  auto set = audioSet();
  const zq_mediaprofile& music = *set->find_profile(kMusic);
  const std::string dir = caseDir() + "/app";
  fs::create_directories(dir + "/strings");
  Tool::setExePath(dir);
  std::ofstream(dir + "/strings/mediaInfo.strings")
      << "\"audio_profile\" = \"%ls at %ls Hz, %ls ch, %ls b/s (100%%)\";\n";
  // The four texts go in as codec, rate, channels and bitrate, and "%%" comes out as a single
  // percent sign.
  EXPECT_EQ(OutputFormatModel::profileInfo(*set, music),
            L"libmp3lame at 44100 Hz, 2 ch, 192000 b/s (100%)");

  // An entry that would read other arguments than four wide texts is not used.
  const std::string bad = caseDir() + "/bad";
  fs::create_directories(bad + "/strings");
  Tool::setExePath(bad);
  // There are four conversions, but %s and %d would take a wide text for a narrow one and a
  // pointer for a number. Counting them is not enough: the types have to match too, or the
  // built-in wording is used.
  std::ofstream(bad + "/strings/mediaInfo.strings") << "\"audio_profile\" = \"%s %d %ls %ls\";\n";
  EXPECT_EQ(OutputFormatModel::profileInfo(*set, music),
            L"Audio: libmp3lame, 44100 Hz, 2 channel(s), 192000 bit/s\n");
  // The path is shared by the whole program, so it is cleared for the tests that run after this
  // one.
  Tool::setExePath("");
}

}  // namespace
