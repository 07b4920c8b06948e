#include "mediaprofile_files.h"

#include "PropertyList.h"
#include "Tool.h"
#include "wide_text.h"

#include <sys/stat.h>

#include <cstdio>
#include <cwchar>
#include <filesystem>

const zq_profile_file zq_profile_files[] = {
    // file                    word    app    prefs  device
    {L"zqac3profile.xml", L"ac3", true, true, false},
    {L"zqaccprofile.xml", L"acc", true, true, true},
    {L"zqaiffprofile.xml", L"aiff", true, true, true},
    {L"zqapeprofile.xml", L"ape", false, true, false},
    {L"zqauprofile.xml", L"au", true, true, false},
    {L"zqflacprofile.xml", L"flac", true, true, true},
    {L"zqm4aprofile.xml", L"m4a", true, true, false},
    {L"zqm4rprofile.xml", L"m4r", true, true, false},
    {L"zqmkaprofile.xml", L"mka", true, true, false},
    {L"zqmp2rofile.xml", L"mp2", true, true, false},
    {L"zqmp3profile.xml", L"mp3", true, true, true},
    {L"zqoggprofile.xml", L"ogg", true, true, false},
    {L"zqopusprofile.xml", L"opus", true, true, true},
    {L"zqraprofile_mx.xml", L"ra", true, true, false},
    {L"zqwavprofile_mx.xml", L"wav", true, true, false},
    {L"zqwmaprofile_mx.xml", L"wma", true, true, false},
    {L"zqwavprofile.xml", L"wav", false, false, true},
};
// Counted here because the header declares the array without a size, so sizeof does not work on it
// elsewhere.
const size_t zq_profile_file_count = sizeof zq_profile_files / sizeof zq_profile_files[0];

namespace {

bool fileExists(const std::wstring& path) {
  struct stat st;
  CW2AEX narrow(path.c_str());
  // stat follows links, so a link to a regular file counts, while a folder of that name does not.
  return ::stat(narrow, &st) == 0 && S_ISREG(st.st_mode);
}

// The GUID of the profile marked default="true", empty when none is.
std::wstring markedDefault(const zq_mediaprofileset& set) {
  for (const auto& [guid, profile] : set.profiles)
    if (wcsicmp(profile.get_value(L"default"), L"true") == 0) return guid;
  return std::wstring();
}

bool generalPurpose(const zq_mediaprofile& profile) {
  const auto number = [&](const wchar_t* key) {
    return std::wcstol(profile.get_acodec_value(key), nullptr, 10);
  };
  const long rate = number(L"sample_rate");
  return number(L"channel") == 2 && (rate == 44100 || rate == 48000) &&
         number(L"bitrate") >= 128000;
}

bool marked(const zq_profile_file& file, zq_profile_use use) {
  switch (use) {
    case zq_profile_use::app_recording:
      return file.app_recording;
    case zq_profile_use::preferences:
      return file.preferences;
    case zq_profile_use::device:
      return file.device;
  }
  return false;
}

}  // namespace

std::wstring zq_builtin_profile_folder() { return to_wide(Tool::exePath()) + L"/mediaprofiles"; }

std::wstring zq_user_profile_folder() {
  return to_wide(Tool::appSupportPath()) + L"/mediaprofiles";
}

std::wstring zq_profile_path(const wchar_t* file, zq_profile_use use) {
  std::wstring first =
      use == zq_profile_use::device ? std::wstring(file) : zq_user_profile_folder() + L"/" + file;
  if (fileExists(first)) return first;
  return zq_builtin_profile_folder() + L"/" + file;
}

std::wstring zq_user_profile_write_path(const zq_mediaprofileset& set) {
  const std::wstring& from = set.filename;
  // Both separators are accepted, so "a/b.xml" and "a\b.xml" give "b.xml". A path that ends in a
  // separator has no file name and gives an empty result before any folder is created.
  size_t cut = from.find_last_of(L"/\\");
  std::wstring name = cut == std::wstring::npos ? from : from.substr(cut + 1);
  if (name.empty()) return std::wstring();
  std::wstring folder = zq_user_profile_folder();
  if (!Tool::construcPath(to_narrow(folder))) return std::wstring();
  return folder + L"/" + name;
}

bool zq_keep_unreadable_user_copy(const std::wstring& path) {
  std::error_code ec;
  const std::string narrow = to_narrow(path);
  if (!std::filesystem::exists(std::filesystem::symlink_status(narrow, ec))) return true;
  // Something that is no file (a folder) is not written over, nor moved.
  if (!fileExists(path)) return false;
  zq_mediaprofileset probe;
  if (probe.load(path.c_str()) && *tkv_get_value(probe.main_info, L"format") != L'\0') return true;
  return keepUnreadable(narrow);
}

size_t zq_load_format_table(zq_formattable& table, zq_profile_use use) {
  size_t registered = 0;
  for (size_t i = 0; i < zq_profile_file_count; ++i) {
    const zq_profile_file& file = zq_profile_files[i];
    if (!marked(file, use)) continue;
    auto set = std::make_unique<zq_mediaprofileset>();
    const std::wstring path = zq_profile_path(file.file, use);
    const std::wstring builtin = zq_builtin_profile_folder() + L"/" + file.file;
    std::wstring format;
    if (set->load(path.c_str())) format = tkv_get_value(set->main_info, L"format");
    // A damaged user copy gives way to the shipped file and is kept aside
    // before the profile editor could write over it. The device use's
    // current-directory file is not ours to move.
    if (format.empty() && path != builtin) {
      if (use != zq_profile_use::device) zq_keep_unreadable_user_copy(path);
      set = std::make_unique<zq_mediaprofileset>();
      if (set->load(builtin.c_str())) format = tkv_get_value(set->main_info, L"format");
      if (!format.empty())
        std::fprintf(stderr,
                     "earmark: the profile file %s cannot be read; the shipped one is used\n",
                     to_narrow(path).c_str());
    }
    if (format.empty()) continue;
    if (path != builtin && markedDefault(*set).empty()) {
      zq_mediaprofileset shipped;
      if (shipped.load(builtin.c_str())) set->shipped_default = markedDefault(shipped);
    }
    table[format] = std::move(set);
    ++registered;
  }
  return registered;
}

const zq_mediaprofile* zq_default_profile(const zq_mediaprofileset& set) {
  if (set.profiles.empty()) return nullptr;
  for (const std::wstring& guid : {markedDefault(set), set.shipped_default})
    if (!guid.empty())
      if (const zq_mediaprofile* profile = set.find_profile(guid.c_str())) return profile;
  for (const auto& entry : set.profiles)
    if (generalPurpose(entry.second)) return &entry.second;
  return &set.profiles.begin()->second;
}

std::wstring zq_default_profile_guid(const zq_mediaprofileset& set) {
  const zq_mediaprofile* profile = zq_default_profile(set);
  return profile ? std::wstring(profile->get_value(L"guid")) : std::wstring();
}

zq_mediaprofileset* zq_find_format(const zq_formattable& table, const wchar_t* format) {
  // The lookup builds a std::wstring from format, which must not be done from null.
  if (!format) return nullptr;
  auto it = table.find(format);
  return it == table.end() ? nullptr : it->second.get();
}
