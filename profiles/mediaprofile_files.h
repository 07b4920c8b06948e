// The shipped profile files, where each is looked up, and the format tables
// filled from them.
#pragma once

#include "zqmediaprofiles.h"

#include <map>
#include <memory>
#include <string>

// A format table: the set's "format" text -> the set. The table owns its
// sets; code handed a table only borrows them.
typedef std::map<std::wstring, std::unique_ptr<zq_mediaprofileset>> zq_formattable;

enum class zq_profile_use {
  app_recording,  // per-user folder, then the built-in folder
  preferences,    // as app_recording
  device,         // current directory, then the built-in folder
};

struct zq_profile_file {
  const wchar_t* file;
  const wchar_t* format_word;
  bool app_recording;
  bool preferences;
  bool device;
};

// Every profile file the system knows, in the order the loaders read them.
extern const zq_profile_file zq_profile_files[];
extern const size_t zq_profile_file_count;

// executable directory + "/mediaprofiles"
std::wstring zq_builtin_profile_folder();
// application-support folder + "/mediaprofiles"
std::wstring zq_user_profile_folder();
// Where a file is read for that use: the first candidate that exists, else
// the built-in path.
std::wstring zq_profile_path(const wchar_t* file, zq_profile_use use);
// Where the profile editor writes a set: the per-user folder (created with
// its parents when missing) + the file name of set.filename. Empty when the
// folder cannot be created.
std::wstring zq_user_profile_write_path(const zq_mediaprofileset& set);

// A per-user copy at `path` that is there but does not load as a profile set
// with a "format" is moved aside to "<path>.unreadable" (keepUnreadable), so
// nothing written there later costs the user what it held. True when a
// profile file may be written at `path`: nothing is there, a good copy, or
// the damaged one was moved; false for a folder or a failed move.
bool zq_keep_unreadable_user_copy(const std::wstring& path);

// Loads every file marked for `use` into `table`, registering each set that
// loads with a non-empty "format" under it (a later set of the same format
// replaces an earlier one); a damaged per-user copy is kept aside and the
// shipped file is used. Returns the number of sets registered.
size_t zq_load_format_table(zq_formattable& table, zq_profile_use use);
// The profile a new application of the set's format gets: the one marked
// default="true"; else (a per-user copy without the mark) the shipped set's
// default when the copy has it; else the first in GUID order that is stereo at
// 44.1 or 48 kHz and at least 128 kbit/s; else the first. Null for no profile.
const zq_mediaprofile* zq_default_profile(const zq_mediaprofileset& set);
// Its GUID, empty when the set has no profile.
std::wstring zq_default_profile_guid(const zq_mediaprofileset& set);

// The set of `format` in the table, or null.
zq_mediaprofileset* zq_find_format(const zq_formattable& table, const wchar_t* format);
