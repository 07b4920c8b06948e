/*
 * Drives a format box and a profile box over a table of profile sets and builds the text that
 * describes the chosen profile. A choice goes through select, which stores the new position and
 * runs comboBoxSelectionDidChange; that refills the profile list when the format box moved,
 * updates m_strFormat or m_strGUID and, unless the format stayed the same, calls updateInfo. The
 * two strings hold the real choice and the positions mirror it, so a value missing from its list
 * shows as -1. awakeFromNib makes the first selection, and profileEditorClosed reads the profiles
 * again after an edit.
 */
#include "OutputFormatModel.h"

#include "ProfileEditorModel.h"
#include "Tool.h"
#include "wide_text.h"

namespace {

const char kInfoTable[] = "mediaInfo";
const char kVideoDefault[] = "Video: %ls, %ls fps, %ls, %ls bit/s\n";
const char kAudioDefault[] = "Audio: %ls, %ls Hz, %ls channel(s), %ls bit/s\n";
const char kNoProfile[] = "No profile is chosen: open the Profile list to choose one.";
const char kNoProfiles[] = "This format has no profile.";

// True when `format` takes exactly four wide texts ("%ls") and nothing else
// but "%%": a table entry of any other shape falls back to the default.
bool takesFourTexts(const std::string& format) {
  int texts = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    // compare stops at the end of the string, so a lone "%" in last place matches neither form and
    // is refused.
    if (format.compare(i, 2, "%%") == 0) {
      ++i;
    } else if (format.compare(i, 3, "%ls") == 0) {
      ++texts;
      i += 2;
    } else {
      return false;
    }
  }
  // The text becomes the format string of a call with four wide arguments; a "%d" or a fifth "%ls"
  // would read an argument that has the wrong type or was never passed.
  return texts == 4;
}

std::wstring infoFormat(const char* key, const char* fallback) {
  std::string text = Tool::getString(key, fallback, kInfoTable);
  if (!takesFourTexts(text)) text = fallback;
  return to_wide(text);
}

}  // namespace

OutputFormatModel::OutputFormatModel(const zq_formattable* table, const std::wstring& format,
                                     const std::wstring& guid) {
  if (table) {
    // Only raw pointers are kept, so a borrowed table has to outlive the model.
    for (const auto& [name, set] : *table) m_profiles[name] = set.get();
  } else {
    fillZQppset();
  }
  if (!format.empty()) m_strFormat = format;
  if (!guid.empty()) m_strGUID = guid;
  if (!m_profiles.empty()) {
    for (const auto& entry : m_profiles) m_arrayFormat.push_back(entry.first);
    if (m_strFormat.empty()) m_strFormat = m_arrayFormat.front();
    fillPlanArray(m_strFormat);
  }
}

void OutputFormatModel::fillZQppset() {
  m_bOwnFill = true;
  m_allowType.clear();
  for (size_t i = 0; i < zq_profile_file_count; ++i)
    if (zq_profile_files[i].preferences) m_allowType.push_back(zq_profile_files[i].file);
  zq_load_format_table(m_ownTable, zq_profile_use::preferences);
  // The sets stay owned by m_ownTable; m_profiles gives borrowed and own tables the same form for
  // the rest of the class.
  for (const auto& [name, set] : m_ownTable) m_profiles[name] = set.get();
}

zq_mediaprofileset* OutputFormatModel::set() const {
  auto it = m_profiles.find(m_strFormat);
  return it == m_profiles.end() ? nullptr : it->second;
}

void OutputFormatModel::fillPlanArray(const std::wstring& format) {
  // The GUID and name lists are filled in step: position i of the profile box stands for
  // m_arrayPlan[i]. An unknown format leaves both empty.
  m_arrayPlan.clear();
  m_arrayPlanName.clear();
  auto it = m_profiles.find(format);
  if (it == m_profiles.end()) return;
  for (const auto& [guid, profile] : it->second->get_profiles()) {
    m_arrayPlan.push_back(guid);
    m_arrayPlanName.push_back(profile.get_value(L"name"));
  }
}

int OutputFormatModel::planPosition() const {
  for (size_t i = 0; i < m_arrayPlan.size(); ++i)
    if (m_arrayPlan[i] == m_strGUID) return static_cast<int>(i);
  return -1;
}

void OutputFormatModel::reloadPlan(int selected) {
  m_planIndex = selected < static_cast<int>(m_arrayPlan.size()) ? selected : -1;
}

void OutputFormatModel::awakeFromNib() {
  int format = -1;
  for (size_t i = 0; i < m_arrayFormat.size(); ++i)
    if (m_arrayFormat[i] == m_strFormat) format = static_cast<int>(i);
  // select ignores an unchanged position, so both are reset first. Selecting the format that is
  // already current returns from the handler before updateInfo, which is why the text is built
  // explicitly at the end.
  m_formatIndex = -1;
  reloadPlan(-1);
  select(Format, format);
  select(Plan, planPosition());
  updateInfo();
}

void OutputFormatModel::select(Box box, int index) {
  int& current = box == Format ? m_formatIndex : m_planIndex;
  if (index < -1 || index >= static_cast<int>(items(box).size()) || index == current) return;
  // Stored before the handler runs, because the handler reads the position through the member.
  current = index;
  comboBoxSelectionDidChange(box);
}

void OutputFormatModel::chooseItem(Box box, int index) { select(box, index); }

void OutputFormatModel::comboBoxSelectionDidChange(Box box) {
  if (box == Format) {
    if (m_formatIndex < 0) return;
    const std::wstring chosen = m_arrayFormat[m_formatIndex];
    fillPlanArray(chosen);
    reloadPlan(planPosition());
    // The same format again keeps the chosen GUID; only a real change of format moves on to the
    // first profile.
    if (wcsicmp(chosen.c_str(), m_strFormat.c_str()) == 0) return;
    m_strFormat = chosen;
    // Makes position 0 count as a change in select, even when the old GUID happened to be first in
    // the new list too.
    m_planIndex = -1;
    select(Plan, m_arrayPlan.empty() ? -1 : 0);
    // With an empty list the GUID of the previous format must not linger.
    m_strGUID = m_arrayPlan.empty() ? std::wstring() : m_arrayPlan.front();
  } else {
    if (m_planIndex < 0) return;
    m_strGUID = m_arrayPlan[m_planIndex];
  }
  updateInfo();
}

void OutputFormatModel::comboBoxWillPopUp(Box box) {
  if (box == Format) {
    if (m_arrayFormat.empty()) return;
    int position = -1;
    for (size_t i = 0; i < m_arrayFormat.size(); ++i)
      if (m_arrayFormat[i] == m_strFormat) position = static_cast<int>(i);
    if (position < 0) {
      m_strFormat = m_arrayFormat.front();
      position = 0;
    }
    select(Format, position);
  } else {
    if (m_arrayPlan.empty()) return;
    int position = planPosition();
    if (position < 0) {
      m_strGUID = m_arrayPlan.front();
      position = 0;
      // The value changed though the position may not have.
      if (m_planIndex == 0) updateInfo();
    }
    select(Plan, position);
  }
}

zq_mediaprofileset* OutputFormatModel::profileEditorSet() const {
  zq_mediaprofileset* chosen = set();
  return chosen && !chosen->get_profiles().empty() ? chosen : nullptr;
}

void OutputFormatModel::profileEditorClosed() {
  fillPlanArray(m_strFormat);
  // With no position set, the select below runs the handler even if the profile keeps its place,
  // so edited values reach the information text.
  reloadPlan(-1);
  int position = planPosition();
  select(Plan, position < 0 ? 0 : position);
  // On an empty list select refuses position 0 and no handler runs, so the GUID and the text are
  // updated here.
  if (m_arrayPlan.empty()) {
    m_strGUID.clear();
    updateInfo();
  }
}

void OutputFormatModel::updateInfo() {
  m_info.clear();
  zq_mediaprofileset* chosen = set();
  const zq_mediaprofile* profile = chosen ? chosen->find_profile(m_strGUID.c_str()) : nullptr;
  if (profile) {
    m_info = profileInfo(*chosen, *profile);
  } else if (chosen) {
    const bool any = !chosen->get_profiles().empty();
    m_info = to_wide(Tool::getString(any ? "no_profile" : "no_profiles",
                                     any ? kNoProfile : kNoProfiles, kInfoTable));
  }
}

std::wstring OutputFormatModel::profileInfo(const zq_mediaprofileset& set,
                                            const zq_mediaprofile& profile) {
  std::wstring info;
  if (set.has_video_param()) {
    std::wstring size = profile.get_vcodec_value(L"framesize");
    // A custom size is stored in two values: "framesize" holds the marker text, and the value
    // named by that same text holds the size, such as "640x360".
    if (size == ProfileEditorModel::kCustomSize)
      size = profile.get_vcodec_value(ProfileEditorModel::kCustomSize);
    info += formatstring(infoFormat("video_profile", kVideoDefault).c_str(),
                         profile.get_vcodec_value(L"codec"), profile.get_vcodec_value(L"framerate"),
                         size.c_str(), profile.get_vcodec_value(L"bitrate"));
  }
  if (set.has_audio_param()) {
    info +=
        formatstring(infoFormat("audio_profile", kAudioDefault).c_str(),
                     profile.get_acodec_value(L"codec"), profile.get_acodec_value(L"sample_rate"),
                     profile.get_acodec_value(L"channel"), profile.get_acodec_value(L"bitrate"));
  }
  return info;
}
