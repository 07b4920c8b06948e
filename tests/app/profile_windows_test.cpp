// The profile editor, its name dialog and the output format window as the
// user drives them (Qt offscreen), on the test profile sets. Nested modal
// runs are answered by a dialog script.
#include "../profiles/window_sets.h"
#include "DialogRunner.h"
#include "Name.h"
#include "PreferenceController.h"
#include "ProfileController.h"
#include "app_fixture.h"
#include "ui_Preferences.h"
#include "ui_Profile.h"
#include "ui_newProfile.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include <cstdlib>
#include <filesystem>

namespace shelltest {
namespace {

using namespace windowsets;
using earmark::DialogAnswer;
using earmark::ScopedDialogScript;

// The user picks the item with that text.
void choose(QComboBox* box, const QString& text) {
  const int index = box->findText(text);
  // A failed ASSERT in a helper returns from the helper alone, so the calling test goes on with
  // the old item still selected.
  ASSERT_GE(index, 0) << text.toStdString() << " not in " << entries(box).join(",").toStdString();
  // setCurrentIndex on its own gives only the index-changed signals. Qt sends activated just for a
  // user's pick, so it is emitted by hand here to reach code that listens for the user.
  box->setCurrentIndex(index);
  emit box->activated(index);
}

// The user replaces a field's text at once (as a paste does).
void typeInto(QLineEdit* edit, const QString& text) {
  // insert replaces the selection and counts as an edit, so textEdited is emitted. setText would
  // not emit it, and the filter under test reacts to typing only.
  edit->selectAll();
  edit->insert(text);
}

void pressReturn(QWidget* widget) {
  // sendEvent delivers at once and leaves ownership here, so both events can live on the stack.
  // postEvent would take them over and needs heap objects.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(widget, &release);
}

// Saves the window's picture when EARMARK_SCREENSHOT_DIR is set.
void picture(QWidget& window, const char* name) {
  // Without the variable nothing is shown or written. The result of save is not checked, so a
  // folder that does not exist costs the picture and not the test.
  if (const char* dir = std::getenv("EARMARK_SCREENSHOT_DIR")) {
    window.show();
    window.grab().save(QString("%1/%2.png").arg(dir, name));
  }
}

// Counts the profiles whose "custom" value is exactly "true"; another value counts as not custom.
// The tests use it to show that a set holds one user profile however often the user saves.
int customCount(const zq_mediaprofileset& set) {
  int n = 0;
  for (const auto& entry : set.get_profiles())
    n += std::wstring(entry.second.get_value(L"custom")) == L"true";
  return n;
}

using ProfileWindowsTest = ShellTest;

// The editor gets the GUID by pointer: it opens on the profile that GUID names and, when accepted,
// writes the chosen one back to the same string, which must therefore outlive the editor.
TEST_F(ProfileWindowsTest, EditorShowsTheChosenProfileAndItsChain) {
  auto set = audioSet();
  std::wstring guid = kMusic;
  ProfileController editor(set.get(), &guid);
  const Ui::Profile& ui = editor.ui();
  picture(editor, "profile-editor");

  EXPECT_EQ(entries(ui.m_plan), QStringList({"Voice", "Music", "Mine"}));
  EXPECT_EQ(ui.m_plan->currentText(), "Music");
  EXPECT_EQ(entries(ui.m_ASampleRate), QStringList({"11025", "44100", "8000"}));
  EXPECT_EQ(ui.m_ASampleRate->currentText(), "44100");
  EXPECT_EQ(ui.m_ABitrate->currentText(), "192000");
  // Music belongs to the set and not to the user, so it cannot be removed, and Save stays off
  // until a value differs from the profile.
  EXPECT_FALSE(ui.btnRemove->isEnabled());
  EXPECT_FALSE(ui.btnSave->isEnabled());
  // isVisibleTo asks whether the group would show if the editor did. isVisible would be false for
  // every control here, because the editor is normally never shown.
  EXPECT_FALSE(ui.groupVideo->isVisibleTo(&editor)) << "an audio set shows no video controls";

  choose(ui.m_plan, "Mine");
  // Mine is the user's own profile, so Remove comes on. Merely selecting it is no change, so Save
  // stays off.
  EXPECT_TRUE(ui.btnRemove->isEnabled());
  EXPECT_FALSE(ui.btnSave->isEnabled());
  EXPECT_EQ(ui.m_ACodec->currentText(), "aac");

  // aac keeps 48000 and 2 channels; mp3 has no 48000: first rate, first bitrate.
  choose(ui.m_ACodec, "libmp3lame");
  // A value survives a codec change only if the new codec offers it. Of 48000 Hz and 2 channels,
  // libmp3lame lacks the rate, so the rate falls to the first in its list, 11025, while the
  // channel count stays.
  EXPECT_EQ(ui.m_ASampleRate->currentText(), "11025");
  EXPECT_EQ(ui.m_AChannel->currentText(), "2");
  EXPECT_EQ(ui.m_ABitrate->currentText(), "24000");
  // The values no longer match a stored profile, so the box shows the placeholder name and there
  // is now something to save.
  EXPECT_EQ(ui.m_plan->currentText(), "[custom]");
  EXPECT_TRUE(ui.btnSave->isEnabled());
  // Sets up a fall back in two steps: from 11025 Hz mono, aac offers neither, so the rate becomes
  // its first, 44100, and the channels, which depend on that rate, become 2.
  choose(ui.m_AChannel, "1");
  choose(ui.m_ACodec, "aac");
  EXPECT_EQ(entries(ui.m_ASampleRate), QStringList({"44100", "48000"}));
  EXPECT_EQ(ui.m_AChannel->currentText(), "2") << "44100 has no mono for aac";

  // Choosing the profile again undoes the changes.
  choose(ui.m_plan, "Mine");
  // A new choice loads the stored values again, so 48000 returns in place of 44100 and Save goes
  // off without a question about the lost edits.
  EXPECT_EQ(ui.m_plan->currentText(), "Mine");
  EXPECT_EQ(ui.m_ASampleRate->currentText(), "48000");
  EXPECT_FALSE(ui.btnSave->isEnabled());
}

TEST_F(ProfileWindowsTest, TypedTextIsFilteredOnlyWhenTheUserTypes) {
  auto set = videoSet();
  std::wstring guid = kSmall;
  ProfileController editor(set.get(), &guid);
  const Ui::Profile& ui = editor.ui();
  ASSERT_TRUE(ui.groupVideo->isVisibleTo(&editor));
  ASSERT_FALSE(ui.btnSave->isEnabled());

  // The text is cut at the first character that is no digit: "12a3" gives "12". Dropping just the
  // letter would have given "123".
  typeInto(ui.m_VBitrate->lineEdit(), "12a3");
  EXPECT_EQ(ui.m_VBitrate->currentText(), "12");
  EXPECT_EQ(ui.m_plan->currentText(), "[custom]");
  EXPECT_TRUE(ui.btnSave->isEnabled());

  // Text the program sets is left alone.
  ui.m_VBitrate->lineEdit()->setText("9x9");
  // After setText the control and the model disagree on purpose: the box shows "9x9" while the
  // model still holds the last text the user typed, "12".
  EXPECT_EQ(ui.m_VBitrate->currentText(), "9x9");
  EXPECT_EQ(editor.model().box(ProfileEditorModel::VBitrate).text, L"12");

  // Enter in the profile box adds no item.
  typeInto(ui.m_plan->lineEdit(), "A new name");
  pressReturn(ui.m_plan->lineEdit());
  // An editable QComboBox by default appends the typed text as an item on Enter. Both the box and
  // the model's list must stay at two profiles, while the typed name is still kept as the box's
  // text.
  EXPECT_EQ(ui.m_plan->count(), 2);
  EXPECT_EQ(editor.model().arrayPlan().size(), 2u);
  EXPECT_EQ(editor.model().box(ProfileEditorModel::Plan).text, L"A new name");
}

TEST_F(ProfileWindowsTest, CustomSizeIsSavedEvenThroughTheNameDialog) {
  auto set = videoSet();
  std::wstring guid = kSmall;
  ProfileController editor(set.get(), &guid);
  const Ui::Profile& ui = editor.ui();
  // With a preset size chosen the width field only displays the preset's value, so it is filled
  // but disabled.
  EXPECT_EQ(ui.m_VWidth->text(), "352");
  EXPECT_FALSE(ui.m_VWidth->isEnabled());

  choose(ui.m_VFrameSize, "custom...");
  EXPECT_TRUE(ui.m_VWidth->isEnabled());
  EXPECT_TRUE(ui.m_stepHeight->isEnabled());
  // Choosing the custom entry unlocks the fields and starts from its own width, 320, not from the
  // 352 of the preset shown before.
  EXPECT_EQ(ui.m_VWidth->text(), "320");
  typeInto(ui.m_VWidth, "641");
  // Field and stepper mirror each other in both directions: typing 641 moves the width stepper,
  // and stepping the height to 479 rewrites its field.
  EXPECT_EQ(ui.m_stepWidth->value(), 641);
  ui.m_stepHeight->setValue(479);  // the stepper's arrows
  EXPECT_EQ(ui.m_VHeight->text(), "479");
  picture(editor, "profile-editor-video");

  QString proposed;
  // The script has to exist before Save is clicked, because the name dialog runs modally inside
  // that click. The answer runs while the click is still in progress, and the cast holds because
  // Save opens a Name.
  ScopedDialogScript script({[&](QDialog& dialog) {
    auto& name = static_cast<Name&>(dialog);
    proposed = name.ui().textName->text();
    name.ui().textName->setText("Odd size");
    picture(dialog, "profile-name");
    name.ui().btnOK->click();
  }});
  ui.btnSave->click();
  // Zero left proves that the dialog did open; otherwise the proposed name would just be an empty
  // string that nobody had set.
  EXPECT_EQ(script.remaining(), 0u);
  EXPECT_EQ(proposed, "[custom]");

  // After the save the model's profile is the newly made one, so its GUID finds the entry in the
  // set.
  const zq_mediaprofile* made = set->find_profile(editor.model().profile().c_str());
  ASSERT_NE(made, nullptr);
  // Odd sides are stored as the next even number: the typed 641 becomes 642 and the stepped 479
  // becomes 480.
  EXPECT_EQ(std::wstring(made->get_vcodec_value(L"custom...")), L"642x480");
  EXPECT_EQ(ui.m_plan->currentText(), "Odd size");
  // The set's two profiles plus the new one, which is selected, can be removed and has no unsaved
  // change.
  EXPECT_EQ(ui.m_plan->count(), 3);
  EXPECT_TRUE(ui.btnRemove->isEnabled());
  EXPECT_FALSE(ui.btnSave->isEnabled());
}

TEST_F(ProfileWindowsTest, DvdStandardTiesSizeAndRate) {
  auto set = dvdSet();
  std::wstring guid = kNtscDvd;
  ProfileController editor(set.get(), &guid);
  const Ui::Profile& ui = editor.ui();
  EXPECT_EQ(ui.m_VFrameSize->currentText(), "720x480");
  // The standard drives the other two: pal brings 720x576 and 25 fps, and the height field follows
  // the frame size.
  choose(ui.m_VStandard, "pal");
  EXPECT_EQ(ui.m_VFrameSize->currentText(), "720x576");
  EXPECT_EQ(ui.m_VFrameRate->currentText(), "25");
  EXPECT_EQ(ui.m_VHeight->text(), "576");
  // The tie also works backwards: a rate of 29.97 belongs to ntsc, so both the standard and the
  // 480-line size come back.
  choose(ui.m_VFrameRate, "29.97");
  EXPECT_EQ(ui.m_VFrameSize->currentText(), "720x480");
  EXPECT_EQ(ui.m_VStandard->currentText(), "ntsc");
}

TEST_F(ProfileWindowsTest, OkWithCustomReturnsANewGuidCancelAndCloseTheOld) {
  auto set = audioSet();
  // One string serves all three runs, each with a new editor in its own scope, so a run that
  // wrongly wrote the GUID would be caught by the check after it.
  std::wstring guid = kVoice;
  {
    ProfileController editor(set.get(), &guid);
    choose(editor.ui().m_ABitrate, "16000");
    ScopedDialogScript script(
        {[](QDialog& dialog) { static_cast<ProfileController&>(dialog).ui().btnCancel->click(); }});
    // runModal returns only after the scripted answer has ended the dialog, so the result and the
    // GUID can be checked straight away.
    EXPECT_EQ(earmark::runModal(editor), QDialog::Rejected);
  }
  EXPECT_EQ(guid, kVoice);
  {
    ProfileController editor(set.get(), &guid);
    choose(editor.ui().m_ABitrate, "16000");
    // close() takes the path of the title bar's button. The test cares about the GUID afterwards,
    // not about the result code.
    ScopedDialogScript script({[](QDialog& dialog) { dialog.close(); }});
    earmark::runModal(editor);
  }
  EXPECT_EQ(guid, kVoice) << "the close button is not OK";
  // The two abandoned edits left no profile behind: the one counted is still Mine.
  EXPECT_EQ(customCount(*set), 1);
  {
    ProfileController editor(set.get(), &guid);
    choose(editor.ui().m_ABitrate, "16000");
    ScopedDialogScript script(
        {[](QDialog& dialog) { static_cast<ProfileController&>(dialog).ui().btnOK->click(); }});
    EXPECT_EQ(earmark::runModal(editor), QDialog::Accepted);
  }
  // OK with unsaved changes stores them as a profile of their own and hands back its GUID. No name
  // was asked for, so it carries the placeholder "[custom]".
  ASSERT_NE(guid, kVoice);
  const zq_mediaprofile* made = set->find_profile(guid.c_str());
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(std::wstring(made->get_value(L"name")), L"[custom]");
  // The count stays at one because the new profile took the place of Mine.
  EXPECT_EQ(customCount(*set), 1);
  // OK also writes the changed set to the user's copy, not just to memory.
  EXPECT_TRUE(std::filesystem::exists(userCopy("zqtstprofile.xml")));
}

TEST_F(ProfileWindowsTest, SecondSaveReplacesTheFirstAndTheNameDialogDecides) {
  auto set = audioSet();
  std::wstring guid = kVoice;
  ProfileController editor(set.get(), &guid);
  const Ui::Profile& ui = editor.ui();

  choose(ui.m_ABitrate, "16000");
  {
    ScopedDialogScript script(
        {[](QDialog& dialog) { static_cast<Name&>(dialog).ui().btnCancel->click(); }});
    ui.btnSave->click();
  }
  // The list still has its three entries and the edit is still pending, so the user can press Save
  // again.
  EXPECT_EQ(ui.m_plan->count(), 3) << "Cancel saves nothing";
  EXPECT_TRUE(ui.btnSave->isEnabled());
  {
    ScopedDialogScript script({[](QDialog& dialog) {
      static_cast<Name&>(dialog).ui().textName->setText("First");
      dialog.close();  // the close button saves
    }});
    ui.btnSave->click();
  }
  // First took the place of Mine, the set's single user profile, so the list is no longer than
  // before.
  EXPECT_EQ(entries(ui.m_plan), QStringList({"Voice", "Music", "First"}));
  // A copy of the GUID is kept, because the next save makes another profile and the model then
  // names that one.
  const std::wstring first = editor.model().profile();

  // First was saved with 16000, so going to 24000 is a new change and turns Save on again; click()
  // on a disabled button would do nothing.
  choose(ui.m_ABitrate, "24000");
  {
    ScopedDialogScript script({[](QDialog& dialog) {
      static_cast<Name&>(dialog).ui().textName->setText("Second");
      static_cast<Name&>(dialog).ui().btnOK->click();
    }});
    ui.btnSave->click();
  }
  EXPECT_EQ(entries(ui.m_plan), QStringList({"Voice", "Music", "Second"}));
  EXPECT_EQ(ui.m_plan->currentIndex(), 2);
  // The earlier profile must be gone under its GUID as well, not just renamed in the list.
  EXPECT_EQ(set->find_profile(first.c_str()), nullptr);
  EXPECT_EQ(customCount(*set), 1);
  // Loading the written copy into a fresh set shows that the replacement reached the disk: one
  // user profile, and it is the second one.
  zq_mediaprofileset onDisk;
  const std::string copy = userCopy("zqtstprofile.xml");
  ASSERT_TRUE(onDisk.load(std::wstring(copy.begin(), copy.end()).c_str()));
  EXPECT_EQ(customCount(onDisk), 1);
  EXPECT_NE(onDisk.find_profile(editor.model().profile().c_str()), nullptr);
}

TEST_F(ProfileWindowsTest, RemovingTheTopProfileShowsTheNextEverywhere) {
  auto set = audioSet();
  // A copy of Mine keeps its custom flag, so the editor lets the user remove it. It needs a GUID
  // of its own, because the set finds profiles by GUID.
  zq_mediaprofile top = *set->find_profile(kMine);
  top.set_value(L"guid", L"00000000-0000-0000-0000-000000000000");
  top.set_value(L"name", L"Top");
  set->add_profile(top);
  std::wstring guid = L"00000000-0000-0000-0000-000000000000";
  ProfileController editor(set.get(), &guid);
  const Ui::Profile& ui = editor.ui();
  ASSERT_EQ(ui.m_plan->currentText(), "Top");
  // Voice moves up to index 0 when Top goes. The list, the edit text, the model and the audio
  // fields are checked one by one, since refreshing one does not prove the others.
  ui.btnRemove->click();
  EXPECT_EQ(entries(ui.m_plan), QStringList({"Voice", "Music", "Mine"}));
  EXPECT_EQ(ui.m_plan->currentIndex(), 0);
  EXPECT_EQ(ui.m_plan->currentText(), "Voice");
  EXPECT_EQ(editor.model().profile(), kVoice);
  EXPECT_EQ(ui.m_ASampleRate->currentText(), "11025");
  EXPECT_EQ(ui.m_ABitrate->currentText(), "24000");
  // Remove goes off again, because the profile now shown is not the user's own.
  EXPECT_FALSE(ui.btnRemove->isEnabled());
}

TEST_F(ProfileWindowsTest, FormatWindowStartsOnTheFirstFormatAndSwitches) {
  zq_formattable table = windowsets::table();
  PreferenceController window(&table, L"", L"");
  const Ui::Preferences& ui = window.ui();
  EXPECT_EQ(entries(ui.m_format), QStringList({"avi", "dvd", "tst"}));
  EXPECT_EQ(ui.m_format->currentText(), "avi");
  EXPECT_EQ(window.format(), L"avi");

  // A new format swaps the profile list for that of its set and selects the first entry, so guid()
  // changes without a pick in the profile box.
  choose(ui.m_format, "tst");
  EXPECT_EQ(entries(ui.m_plan), QStringList({"Voice", "Music", "Mine"}));
  EXPECT_EQ(ui.m_plan->currentText(), "Voice");
  EXPECT_EQ(window.guid(), kVoice);
  EXPECT_EQ(ui.m_info->text(), "Audio: libmp3lame, 11025 Hz, 1 channel(s), 24000 bit/s");
  choose(ui.m_plan, "Music");
  EXPECT_EQ(window.guid(), kMusic);
  EXPECT_EQ(ui.m_info->text(), "Audio: libmp3lame, 44100 Hz, 2 channel(s), 192000 bit/s");
  picture(window, "output-format");

  choose(ui.m_format, "dvd");
  EXPECT_EQ(ui.m_plan->currentText(), "PAL DVD");
  // Only the start is compared; the rest of the audio line is left open.
  EXPECT_TRUE(ui.m_info->text().startsWith(
      "Video: mpeg2video, 25 fps, 720x576, 6000000 bit/s\nAudio: ac3"));
}

TEST_F(ProfileWindowsTest, FormatWindowOkCancelAndCloseButton) {
  zq_formattable table = windowsets::table();
  std::wstring format = L"tst", guid = kMusic;
  // Builds a dialog answer that checks the opening profile, picks another and then ends the window
  // as told. The lambda keeps its own copy of the function pointer, because it runs after this
  // call has returned.
  auto pickMineThen = [](void (*end)(PreferenceController&)) {
    return [end](QDialog& dialog) {
      auto& window = static_cast<PreferenceController&>(dialog);
      // Each run must open on Music again, which also shows that the run before it left the
      // caller's GUID alone.
      EXPECT_EQ(window.ui().m_plan->currentText(), "Music");
      choose(window.ui().m_plan, "Mine");
      end(window);
    };
  };
  {
    ScopedDialogScript script({pickMineThen([](PreferenceController& w) { w.close(); })});
    // format and guid go in as the starting choice and are overwritten only on OK; the return
    // value tells the caller which happened.
    EXPECT_FALSE(PreferenceController::chooseFormat(&table, format, guid));
  }
  EXPECT_EQ(guid, kMusic) << "the close button is not OK";
  {
    ScopedDialogScript script(
        {pickMineThen([](PreferenceController& w) { w.ui().btnCancel->click(); })});
    EXPECT_FALSE(PreferenceController::chooseFormat(&table, format, guid));
  }
  EXPECT_EQ(guid, kMusic);
  {
    ScopedDialogScript script(
        {pickMineThen([](PreferenceController& w) { w.ui().btnOK->click(); })});
    EXPECT_TRUE(PreferenceController::chooseFormat(&table, format, guid));
  }
  EXPECT_EQ(format, L"tst");
  EXPECT_EQ(guid, kMine);
}

TEST_F(ProfileWindowsTest, PopUpSelectsTheCurrentValueOrTheFirst) {
  zq_formattable table = windowsets::table();
  PreferenceController window(&table, L"tst", L"gone");
  const Ui::Preferences& ui = window.ui();
  window.show();
  // The set has no profile with that GUID, so the box selects nothing and the info text says so
  // instead of showing another profile's values.
  EXPECT_EQ(ui.m_plan->currentIndex(), -1);
  EXPECT_TRUE(ui.m_info->text().startsWith("No profile is chosen"))
      << ui.m_info->text().toStdString();
  // Opening the list is enough: with nothing selected the first profile becomes current, and
  // closing without a pick keeps it. The GUID and the info text follow.
  ui.m_plan->showPopup();
  ui.m_plan->hidePopup();
  EXPECT_EQ(ui.m_plan->currentText(), "Voice");
  EXPECT_EQ(window.guid(), kVoice);
  EXPECT_TRUE(ui.m_info->text().startsWith("Audio: libmp3lame, 11025 Hz"));
}

TEST_F(ProfileWindowsTest, EditorOpenedFromTheFormatWindowHandsItsProfileBack) {
  zq_formattable table = windowsets::table();
  std::wstring format = L"tst", guid = kMusic;
  // The answers are queued in the order in which the dialogs open. Each later dialog opens from
  // inside the answer before it, so the three run nested.
  std::deque<DialogAnswer> answers;
  answers.push_back([](QDialog& dialog) {  // output format window
    auto& window = static_cast<PreferenceController&>(dialog);
    // This click returns only when the editor, and the name dialog within it, are closed, so the
    // next lines already see the new profile.
    window.ui().btnAdvance->click();
    QStringList listed = entries(window.ui().m_plan);
    listed.sort();  // listed in GUID order, and the new GUID is random
    EXPECT_EQ(listed, QStringList({"Music", "Named", "Voice"}));
    EXPECT_EQ(window.ui().m_plan->currentText(), "Named");
    window.ui().btnOK->click();
  });
  answers.push_back([](QDialog& dialog) {  // profile editor
    auto& editor = static_cast<ProfileController&>(dialog);
    EXPECT_EQ(editor.ui().m_plan->currentText(), "Music");
    choose(editor.ui().m_ABitrate, "128000");
    // Save opens the name dialog, which takes the third answer. When OK follows there is no change
    // left to store, and the saved profile goes back to the format window.
    editor.ui().btnSave->click();
    editor.ui().btnOK->click();
  });
  answers.push_back([](QDialog& dialog) {  // name dialog
    static_cast<Name&>(dialog).ui().textName->setText("Named");
    static_cast<Name&>(dialog).ui().btnOK->click();
  });
  ScopedDialogScript script(std::move(answers));
  ASSERT_TRUE(PreferenceController::chooseFormat(&table, format, guid));
  // None remaining means that all three dialogs opened; none unanswered means that no further one
  // did.
  EXPECT_EQ(script.remaining(), 0u);
  EXPECT_EQ(script.unanswered(), 0);
  // The editor worked on the set in the caller's table, so the returned GUID is found there with
  // its new name and bitrate.
  const zq_mediaprofile* chosen = table[L"tst"]->find_profile(guid.c_str());
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(std::wstring(chosen->get_value(L"name")), L"Named");
  EXPECT_EQ(std::wstring(chosen->get_acodec_value(L"bitrate")), L"128000");
  EXPECT_EQ(table[L"tst"]->find_profile(kMine), nullptr)
      << "the set's one user profile was replaced";
}

TEST_F(ProfileWindowsTest, EmptyTableAndEmptySetDisableTheirControls) {
  zq_formattable empty;
  PreferenceController window(&empty, L"", L"");
  EXPECT_FALSE(window.ui().m_format->isEnabled());
  EXPECT_FALSE(window.ui().m_plan->isEnabled());
  EXPECT_FALSE(window.ui().btnAdvance->isEnabled());
  // click() does nothing on a disabled button, so no editor opens here.
  window.ui().btnAdvance->click();

  auto set = audioSet();
  set->get_profiles().clear();
  std::wstring guid = kVoice;
  ProfileController editor(set.get(), &guid);
  EXPECT_FALSE(editor.ui().m_plan->isEnabled());
  EXPECT_FALSE(editor.ui().m_ACodec->isEnabled());
  EXPECT_FALSE(editor.ui().btnSave->isEnabled());
  EXPECT_FALSE(editor.ui().btnRemove->isEnabled());
  // Called directly, since no dialog runs. With no profile to return, the caller's GUID has to
  // stay as it was.
  editor.ok();
  EXPECT_EQ(guid, kVoice);
}

TEST_F(ProfileWindowsTest, OwnTableWhenNoneIsGiven) {
  std::wstring format = L"mp3", guid;
  ScopedDialogScript script({[](QDialog& dialog) {
    auto& window = static_cast<PreferenceController&>(dialog);
    // Given a null table, the window's model fills one of its own, from which the named format is
    // preselected.
    EXPECT_TRUE(window.model().ownFill());
    EXPECT_EQ(window.ui().m_format->currentText(), "mp3");
    // A lower bound, so that adding a format does not break the test.
    EXPECT_GE(window.ui().m_format->count(), 10);
    window.ui().m_plan->showPopup();  // no profile given: the first
    window.ui().m_plan->hidePopup();
    picture(dialog, "output-format-shipped");
    window.ui().btnOK->click();
  }});
  ASSERT_TRUE(PreferenceController::chooseFormat(nullptr, format, guid));
  EXPECT_EQ(format, L"mp3");
  // Which profile comes first depends on the shipped set, so the test asks only that one was
  // returned.
  EXPECT_FALSE(guid.empty());
}

}  // namespace
}  // namespace shelltest
