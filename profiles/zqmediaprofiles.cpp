#include "zqmediaprofiles.h"

#include <sys/random.h>

#include <cstdio>
#include <cwctype>
#include <random>

namespace {
// Has static storage, so a pointer to it stays valid after the getter returns.
const wchar_t kEmpty[] = L"";
}  // namespace

int wcsicmp(const wchar_t* a, const wchar_t* b) {
  for (;; ++a, ++b) {
    auto la = static_cast<wint_t>(std::towlower(static_cast<wint_t>(*a)));
    auto lb = static_cast<wint_t>(std::towlower(static_cast<wint_t>(*b)));
    // A shorter text ends here at its zero: "AAC" against "aacp" compares 0 with 'p' (112) and
    // returns -112. So neither text is read past its end.
    if (la != lb) return static_cast<int>(la) - static_cast<int>(lb);
    if (*a == L'\0') return 0;
  }
}

const wchar_t* tkv_get_value(const tkv_map& map, const wchar_t* key) {
  if (!key || !*key) return kEmpty;
  auto it = map.find(key);
  return it == map.end() ? kEmpty : it->second.c_str();
}

int tkv_set_value(tkv_map& map, const wchar_t* key, const wchar_t* value) {
  if (!key || !*key) return 0;
  // A null value stores an empty text; the key is not removed.
  map[key] = value ? value : L"";
  return 0;
}

const acodec_rate_map* acodec_param::get_param_ar(const wchar_t* bits) const {
  if (!bits) return nullptr;
  // Scans instead of using find, because the map's own order is case-sensitive.
  for (const auto& entry : sample_fmts)
    if (wcsicmp(entry.first.c_str(), bits) == 0) return &entry.second;
  return nullptr;
}

const wchar_t* vcodec_param::get_nr(const wchar_t* tag, const wchar_t* attr) const {
  if (!tag) return kEmpty;
  auto it = options.find(tag);
  return it == options.end() ? kEmpty : tkv_get_value(it->second, attr);
}

const acodec_param* zq_mediaprofileset::find_acodec_param(const wchar_t* codec) const {
  if (!codec) return nullptr;
  // Compares the "codec" attribute, not the map key, which is the name after loading. If several
  // entries share a codec, the first by key order is returned.
  for (const auto& entry : acodec_params)
    if (wcsicmp(entry.second.get_value(L"codec"), codec) == 0) return &entry.second;
  return nullptr;
}

const acodec_rate_map* zq_mediaprofileset::find_audio_sample_rate(const wchar_t* codec,
                                                                  const wchar_t* bits) const {
  return find_audio_sample_rate(find_acodec_param(codec), bits);
}

const acodec_rate_map* zq_mediaprofileset::find_audio_sample_rate(const acodec_param* param,
                                                                  const wchar_t* bits) const {
  return param ? param->get_param_ar(bits) : nullptr;
}

const acodec_channel_map* zq_mediaprofileset::find_audio_channels(const wchar_t* codec,
                                                                  const wchar_t* bits,
                                                                  const wchar_t* rate) const {
  return find_audio_channels(find_audio_sample_rate(codec, bits), rate);
}

const acodec_channel_map* zq_mediaprofileset::find_audio_channels(const acodec_rate_map* rates,
                                                                  const wchar_t* rate) const {
  if (!rates || !rate) return nullptr;
  // The rate must match exactly, unlike codec and bits, which ignore case.
  auto it = rates->find(rate);
  return it == rates->end() ? nullptr : &it->second;
}

zq_mediaprofile* zq_mediaprofileset::find_profile(const wchar_t* guid) {
  if (!guid || !*guid) return nullptr;
  auto it = profiles.find(guid);
  return it == profiles.end() ? nullptr : &it->second;
}

const zq_mediaprofile* zq_mediaprofileset::find_profile(const wchar_t* guid) const {
  // The cast is sound because the other overload only looks up and changes nothing.
  return const_cast<zq_mediaprofileset*>(this)->find_profile(guid);
}

zq_mediaprofile* zq_mediaprofileset::find_profile(const wchar_t* name, bool /*flag*/) {
  if (!name || !*name) return nullptr;
  for (auto& entry : profiles) {
    zq_mediaprofile& profile = entry.second;
    if (wcsicmp(profile.get_value(L"name"), name) == 0 &&
        wcsicmp(profile.get_value(L"custom"), L"true") == 0)
      return &profile;
  }
  return nullptr;
}

bool zq_mediaprofileset::clone_profile(const wchar_t* guid, zq_mediaprofile& out) const {
  const zq_mediaprofile* source = find_profile(guid);
  if (!source) return false;
  out = *source;
  out.set_value(L"guid", zq_new_guid().c_str());
  out.set_value(L"name", L"[custom]");
  out.values.erase(L"default");  // a set has one default profile
  return true;
}

bool zq_mediaprofileset::add_profile(const zq_mediaprofile& profile) {
  auto it = profile.values.find(L"guid");
  if (it == profile.values.end()) return false;
  // Replaces a profile that already has this guid.
  profiles[it->second] = profile;
  return true;
}

bool zq_mediaprofileset::remove_profile(const wchar_t* guid) {
  if (!guid || !*guid) return false;
  // Erasing an unknown guid does nothing, and the result is still true.
  profiles.erase(guid);
  return true;
}

std::wstring zq_new_guid() {
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (got < sizeof bytes) {
    std::random_device device;
    for (auto& b : bytes) b = static_cast<unsigned char>(device());
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  wchar_t text[37];
  std::swprintf(text, 37, L"%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7],
                bytes[8], bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14],
                bytes[15]);
  return text;
}
