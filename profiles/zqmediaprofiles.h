// Media profile sets: one output format per XML profile file, with the
// format's codec parameter space and its named profiles. All text is wide
// (one character per code unit; see wide_text.h). Plain value classes, used
// on the main thread; pointers returned by the find_ operations stay valid
// until the map they point into changes.
#pragma once

#include <map>
#include <string>
#include <utility>

// Ordered by plain character code: keys are case-sensitive and "11025" sorts
// before "8000".
typedef std::map<std::wstring, std::wstring> tkv_map;

// Case-insensitive comparison with the C library's per-character lowering;
// neither argument may be null.
int wcsicmp(const wchar_t* a, const wchar_t* b);
// The value under `key`, or an empty text (never null) for a null, empty or
// absent key.
const wchar_t* tkv_get_value(const tkv_map& map, const wchar_t* key);
// Stores value under key; nothing for a null or empty key. Returns 0.
int tkv_set_value(tkv_map& map, const wchar_t* key, const wchar_t* value);

// A bitrate entry: (the tag of the bitrate element as found in the file, its
// comma-separated list of bitrates).
typedef std::pair<std::wstring, std::wstring> acodec_bitrate;
typedef std::map<std::wstring, acodec_bitrate> acodec_channel_map;   // channels -> bitrates
typedef std::map<std::wstring, acodec_channel_map> acodec_rate_map;  // rate -> channels
typedef std::map<std::wstring, acodec_rate_map> acodec_bits_map;     // bits -> rates

class acodec_param {
 public:
  tkv_map attrs;  // exactly "name" and "codec" after loading
  acodec_bits_map sample_fmts;

  const wchar_t* get_value(const wchar_t* key) const { return tkv_get_value(attrs, key); }
  // The rate map of the first bits key equal to `bits` ignoring case; null when none.
  const acodec_rate_map* get_param_ar(const wchar_t* bits) const;
};

class vcodec_param {
 public:
  tkv_map attrs;
  std::map<std::wstring, tkv_map> options;  // child tag -> its attributes

  const wchar_t* get_value(const wchar_t* key) const { return tkv_get_value(attrs, key); }
  // Attribute `attr` of option `tag`; empty text when either is absent.
  const wchar_t* get_nr(const wchar_t* tag, const wchar_t* attr) const;
};

class zq_mediaprofile {
 public:
  tkv_map values;         // "guid", "name", "custom", ...
  tkv_map vcodec_values;  // "codec", "bitrate", "framerate", "framesize", "custom...", "standard"
  tkv_map acodec_values;  // "codec", "sample_rate", "channel", "bitrate"

  const wchar_t* get_value(const wchar_t* key) const { return tkv_get_value(values, key); }
  int set_value(const wchar_t* key, const wchar_t* value) {
    return tkv_set_value(values, key, value);
  }
  const wchar_t* get_vcodec_value(const wchar_t* key) const {
    return tkv_get_value(vcodec_values, key);
  }
  int set_vcodec_value(const wchar_t* key, const wchar_t* value) {
    return tkv_set_value(vcodec_values, key, value);
  }
  const wchar_t* get_acodec_value(const wchar_t* key) const {
    return tkv_get_value(acodec_values, key);
  }
  int set_acodec_value(const wchar_t* key, const wchar_t* value) {
    return tkv_set_value(acodec_values, key, value);
  }
  bool has_vcodec() const { return !vcodec_values.empty(); }
  bool has_acodec() const { return !acodec_values.empty(); }
};

class zq_mediaprofileset {
 public:
  std::wstring filename;
  tkv_map main_info;  // "format", "extname", ...
  std::map<std::wstring, acodec_param> acodec_params;
  std::map<std::wstring, vcodec_param> vcodec_params;
  std::map<std::wstring, zq_mediaprofile> profiles;  // by guid
  // A per-user copy's shipped set: the GUID that set marks as the default
  // (filled by zq_load_format_table); empty for the shipped set itself.
  std::wstring shipped_default;

  // Reads a profile file into the set, adding to what it holds. False for a
  // null or empty path, an unreadable or unparsable file, or no root element.
  bool load(const wchar_t* path);
  // Writes the whole set as a profile file; false for a null or empty path or
  // when the file cannot be written.
  bool save(const wchar_t* path) const;

  const std::wstring& getfilename() const { return filename; }
  tkv_map& get_main() { return main_info; }
  const tkv_map& get_main() const { return main_info; }
  std::map<std::wstring, acodec_param>& get_acodec_param() { return acodec_params; }
  const std::map<std::wstring, acodec_param>& get_acodec_param() const { return acodec_params; }
  std::map<std::wstring, vcodec_param>& get_vcodec_param() { return vcodec_params; }
  const std::map<std::wstring, vcodec_param>& get_vcodec_param() const { return vcodec_params; }
  std::map<std::wstring, zq_mediaprofile>& get_profiles() { return profiles; }
  const std::map<std::wstring, zq_mediaprofile>& get_profiles() const { return profiles; }
  bool has_audio_param() const { return !acodec_params.empty(); }
  bool has_video_param() const { return !vcodec_params.empty(); }

  const acodec_param* find_acodec_param(const wchar_t* codec) const;
  const acodec_rate_map* find_audio_sample_rate(const wchar_t* codec, const wchar_t* bits) const;
  const acodec_rate_map* find_audio_sample_rate(const acodec_param* param,
                                                const wchar_t* bits) const;
  const acodec_channel_map* find_audio_channels(const wchar_t* codec, const wchar_t* bits,
                                                const wchar_t* rate) const;
  const acodec_channel_map* find_audio_channels(const acodec_rate_map* rates,
                                                const wchar_t* rate) const;
  zq_mediaprofile* find_profile(const wchar_t* guid);
  const zq_mediaprofile* find_profile(const wchar_t* guid) const;
  // The first user-made profile (custom "true") named `name` ignoring case;
  // built-in profiles are never returned. `flag` does not change the result.
  zq_mediaprofile* find_profile(const wchar_t* name, bool flag);
  // Copies the profile into `out` with a new random GUID and the name
  // "[custom]"; false (out untouched) for an unknown guid.
  bool clone_profile(const wchar_t* guid, zq_mediaprofile& out) const;
  bool add_profile(const zq_mediaprofile& profile);
  bool remove_profile(const wchar_t* guid);
};

// A new random (version 4) UUID in its 36-character upper-case text form.
std::wstring zq_new_guid();
