// The output format window's rules, without a toolkit: a format box over a
// format table, a profile box over the chosen format's profiles, the
// information text of the chosen profile, and the hand-over to the profile
// editor. The window shows the state after every call and runs the editor
// itself (profileEditorSet, then profileEditorClosed). Main thread only.
#pragma once

#include "mediaprofile_files.h"
#include "zqmediaprofiles.h"

#include <map>
#include <string>
#include <vector>

class OutputFormatModel {
 public:
  enum Box { Format, Plan };

  // initWithParams:Format:GUID: -- `table` is borrowed; without one the model
  // loads its own (fillZQppset) and deletes it with itself.
  OutputFormatModel(const zq_formattable* table, const std::wstring& format,
                    const std::wstring& guid);
  OutputFormatModel(const OutputFormatModel&) = delete;
  OutputFormatModel& operator=(const OutputFormatModel&) = delete;

  // Shows both lists and selects the given format and profile.
  void awakeFromNib();
  // A box is about to open its list: the current value is selected in it,
  // the first entry when the value is not listed.
  void comboBoxWillPopUp(Box box);
  // The user chose item `index` of a box.
  void chooseItem(Box box, int index);

  // The set the profile editor edits (that of the chosen format), or null
  // when there is none or it has no profile: the editor is then not offered.
  zq_mediaprofileset* profileEditorSet() const;
  // The string the editor writes the chosen GUID into.
  std::wstring* profileEditorGuid() { return &m_strGUID; }
  // The editor's modal run ended: the profile list is read again and the
  // chosen GUID (the first profile when it is gone) becomes current.
  void profileEditorClosed();

  // The boxes' data source: the format box lists m_arrayFormat, the profile
  // box m_arrayPlanName.
  int numberOfItemsInComboBox(Box box) const { return static_cast<int>(items(box).size()); }
  const std::wstring& objectValueForItemAtIndex(Box box, int index) const {
    return items(box).at(index);
  }
  // Texts of a box's items and its selected position (-1: none).
  const std::vector<std::wstring>& items(Box box) const {
    return box == Format ? m_arrayFormat : m_arrayPlanName;
  }
  int current(Box box) const { return box == Format ? m_formatIndex : m_planIndex; }
  // The chosen profile's information, or a hint when none is chosen.
  const std::wstring& info() const { return m_info; }

  const std::wstring& format() const { return m_strFormat; }
  const std::wstring& guid() const { return m_strGUID; }
  const std::vector<std::wstring>& arrayPlan() const { return m_arrayPlan; }
  bool ownFill() const { return m_bOwnFill; }
  const std::vector<std::wstring>& allowType() const { return m_allowType; }

  // The information text of a profile of `set` (updateInfo), from the
  // "mediaInfo" strings "video_profile" and "audio_profile".
  static std::wstring profileInfo(const zq_mediaprofileset& set, const zq_mediaprofile& profile);

 private:
  void fillZQppset();
  void fillPlanArray(const std::wstring& format);
  // Shows the refilled profile list with `selected` chosen, running nothing.
  void reloadPlan(int selected);
  // Selects `index` in a box; a change of position runs comboBoxSelectionDidChange.
  void select(Box box, int index);
  void comboBoxSelectionDidChange(Box box);
  void updateInfo();
  int planPosition() const;
  zq_mediaprofileset* set() const;

  std::map<std::wstring, zq_mediaprofileset*> m_profiles;
  zq_formattable m_ownTable;  // the sets of m_profiles when m_bOwnFill
  std::vector<std::wstring> m_allowType;
  std::vector<std::wstring> m_arrayFormat;
  std::vector<std::wstring> m_arrayPlan;
  std::vector<std::wstring> m_arrayPlanName;
  std::wstring m_strFormat;
  std::wstring m_strGUID;
  bool m_bOwnFill = false;
  int m_formatIndex = -1, m_planIndex = -1;
  std::wstring m_info;
};
