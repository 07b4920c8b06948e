// The profile editor's rules, without a toolkit: the profile box, the audio
// chain (codec -> sample rate -> channels -> bitrate), the video chain with
// the disc-format ties and the custom frame size, and saving and removing the
// set's user profile in the per-user copy of its profile file.
//
// The model owns the state of every control (ComboState and the few fields
// below). A selection, whether the user's or one the rules make, runs the
// handler of its box at once, so a chain of lists is rebuilt in one call;
// refilling a list clears its selection without running anything, so the
// selection that follows always counts as a change. The window forwards the
// user's choices and edits and then shows the state; it never changes the
// state itself. Main thread only.
#pragma once

#include "ComboState.h"
#include "zqmediaprofiles.h"

#include <string>
#include <vector>

// `list` split at commas, each piece without surrounding blanks; empty pieces
// are left out.
std::vector<std::wstring> zq_split_list(const std::wstring& list);

class ProfileEditorModel {
 public:
  enum Box {
    Plan,  // the profile box: profile names, editable text
    VCodec,
    VBitrate,  // editable: a typed bitrate is kept as its text
    VFrameRate,
    VFrameSize,
    VStandard,
    ACodec,
    ASampleRate,
    AChannel,
    ABitrate,
    BoxCount
  };
  // The controls whose typed text is filtered to digits.
  enum TextControl { WidthField, HeightField, VideoBitrate };

  // The name of a user profile nobody named; the profile box shows it once
  // any value differs from the chosen profile.
  static const wchar_t kCustomName[];  // "[custom]"
  static const wchar_t kCustomSize[];  // "custom..."
  static constexpr int kStepperMax = 8192;

  // `set` and `openerGuid` are borrowed; `openerGuid` receives the chosen
  // GUID on OK. Either may be null (then nothing can be chosen).
  ProfileEditorModel(zq_mediaprofileset* set, std::wstring* openerGuid);

  // Lists the profiles and codecs and applies the opener's profile (the
  // first one when it is not in the set).
  void fillData();

  // The user chose item `index` of a box. Choosing the selected profile again
  // applies it again (it undoes "[custom]"); other boxes ignore a repeat.
  void chooseItem(Box box, int index);
  // The user typed into the profile box: the text only, no selection.
  void typeProfileName(const std::wstring& text);
  // The user edited a filtered field (controlTextDidChange:).
  void controlTextDidChange(TextControl control, const std::wstring& typed);
  // Stepper actions.
  void cusWidthChange(int value);
  void cusHeightChange(int value);

  // OK: saves a user profile named "[custom]" when the profile box shows
  // that text, then hands the current GUID to the opener.
  void ok();
  // The name the Save button proposes: the profile box's text.
  std::wstring saveProposal() const { return m_boxes[Plan].text; }
  // The name dialog of Save ended with OK or its close button: saves the
  // current values as the set's user profile named `name`.
  void saveNamed(const std::wstring& name);
  // The Remove button: removes the current (user) profile.
  void remove();
  // What the name dialog shows for a proposed name: "[custom]" for none.
  static std::wstring nameToShow(const std::wstring& proposed);

  const ComboState& box(Box box) const { return m_boxes[box]; }
  const std::wstring& fieldText(TextControl field) const {
    return field == HeightField ? m_heightText : m_widthText;
  }
  int stepperValue(TextControl field) const {
    return field == HeightField ? m_stepHeight : m_stepWidth;
  }
  bool customSizeEnabled() const { return m_customEnabled; }
  bool saveEnabled() const { return m_saveEnabled; }
  bool removeEnabled() const { return m_removeEnabled; }
  // True when the set holds a profile (the controls have something to show).
  bool hasProfiles() const { return !m_arrayPlan.empty(); }
  bool hasVideo() const { return m_pFileSet && m_pFileSet->has_video_param(); }

  const std::wstring& profile() const { return m_profile; }
  const std::vector<std::wstring>& arrayPlan() const { return m_arrayPlan; }
  const zq_mediaprofile* customProfile() const { return m_pCusProfile; }
  zq_mediaprofileset* fileSet() const { return m_pFileSet; }

 private:
  // comboBoxSelectionDidChange: the box's handler, then the "[custom]" rule.
  void comboBoxSelectionDidChange(Box box);
  // Selects `index` (-1: none); a change of position runs the box's handler.
  void select(Box box, int index);
  // selectItem:value: -- true when the selection changed.
  bool selectItem(Box box, const std::wstring& value);
  // Replaces a box's items; the selection is cleared without running anything.
  void refill(Box box, std::vector<std::wstring> items);
  // Takes item `index` out of a box; the selection follows its item silently.
  void removeItem(Box box, int index);

  void planChange();
  void v_codeChange();
  void a_codecChange();
  void a_sampleChange();
  void a_channelChange();
  void a_bitrateChange();
  void framerateChange();
  void framesizeChange();
  void standardChange();
  void editCustom(bool flag);
  void disableVideoParam();
  void disableAudioRaram();
  void enableVideoParam();
  void enableAudioParam();
  void disableAll();

  // The current profile in the set, or null.
  zq_mediaprofile* currentProfile() const;
  // The bits per sample of the audio lookups: "16", or the selected codec's
  // own when it has no 16-bit entry.
  std::wstring audioBits() const;
  // Sizes of a disc format, or null for other formats.
  struct DiscSizes {
    const wchar_t* format;
    const wchar_t* pal;
    const wchar_t* ntsc;
  };
  const DiscSizes* discSizes() const;
  void showSize(const std::wstring& size, bool stepper);
  void addProfile(const std::wstring& name);
  // Writes the set to its per-user copy; tells the user when it fails.
  bool writeUserCopy();

  zq_mediaprofileset* m_pFileSet;
  std::wstring* m_pstrProfile;
  std::wstring m_profile;
  std::vector<std::wstring> m_arrayPlan;
  ComboState m_boxes[BoxCount];
  std::wstring m_widthText, m_heightText;
  int m_stepWidth = 0, m_stepHeight = 0;
  bool m_customEnabled = false;
  bool m_saveEnabled = false;
  bool m_removeEnabled = false;
  bool m_bUpdatePlan = false;
  int m_iWidth = 0, m_iHeight = 0;
  zq_mediaprofile* m_pCusProfile = nullptr;  // into m_pFileSet->profiles
  int m_depth = 0;                           // nesting of handlers, bounded against tie loops
};
