/*
 * Keeps four dependent choices consistent by rebuilding downwards from the one that changed: type,
 * bits, rate, channels. A change of type runs changeType, then initBits, initRate and initChannel
 * in turn, while a change lower down enters this chain at the step below it. Each init step first
 * saves a non-empty current choice in its m_ns field, reads the new list under the choices above,
 * then keeps the saved entry or takes a default. The profile pointer and codec set on the way
 * decide what the later lists hold, so the order of the steps matters.
 */
#include "DeviceFormatModel.h"

#include "wide_text.h"
#include "zqmediaprofiles.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>

namespace {

// Gives the conditionals below an empty std::string to yield in place of front() of an empty list.
const std::string kNone;

bool sameText(const std::string& a, const std::string& b) {
  return strcasecmp(a.c_str(), b.c_str()) == 0;
}

// The first entry equal to `wanted` without regard to case, or null.
const std::string* findTitle(const std::vector<std::string>& list, const std::string& wanted) {
  // The result points into the list, so callers copy it before rebuilding that list. They get the
  // list's own spelling: "stereo" finds "Stereo".
  for (const std::string& entry : list)
    if (sameText(entry, wanted)) return &entry;
  return nullptr;
}

bool endsWithFile(const std::wstring& name, const wchar_t* file) {
  // The slash makes the match cover a whole last component: "wave.xml" matches "/p/wave.xml" but
  // not "/p/mywave.xml".
  const std::wstring suffix = std::wstring(L"/") + file;
  return name == file || (name.size() > suffix.size() &&
                          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0);
}

}  // namespace

DeviceFormatModel::DeviceFormatModel() : m_mapChannel{{1, "Mono"}, {2, "Stereo"}} {}

void DeviceFormatModel::load() {
  zq_formattable table;
  zq_load_format_table(table, zq_profile_use::device);
  // The type list follows the order of the profile files, not the table's.
  std::vector<std::unique_ptr<zq_mediaprofileset>> sets;
  for (size_t i = 0; i < zq_profile_file_count; ++i) {
    const zq_profile_file& file = zq_profile_files[i];
    if (!file.device) continue;
    // Moving a set out leaves null in the table, which the test of set skips for later files. Sets
    // that match no device file are freed with the table on return.
    for (auto& [format, set] : table)
      if (set && endsWithFile(set->getfilename(), file.file)) sets.push_back(std::move(set));
  }
  load(std::move(sets));
}

void DeviceFormatModel::load(std::vector<std::unique_ptr<zq_mediaprofileset>> sets) {
  m_table.clear();
  m_types.clear();
  for (auto& set : sets) {
    if (!set) continue;
    const std::string format = to_narrow(tkv_get_value(set->get_main(), L"format"));
    // The first set of a format wins; an unnamed or repeated one is freed with the vector.
    if (format.empty() || m_table.count(to_wide(format))) continue;
    m_types.push_back(format);
    m_table[to_wide(format)] = std::move(set);
  }
  m_type.clear();
  m_bitsChoice.clear();
  m_rate.clear();
  m_channel.clear();
  m_nsBits.clear();
  m_nsRate.clear();
  m_nsChannel.clear();
  // This pointed into the table cleared above. It must be reset here because changeType returns at
  // once when no type was loaded.
  m_profile = nullptr;
  changeType();
}

bool DeviceFormatModel::chooseType(const std::string& title) {
  const std::string* found = findTitle(m_types, title);
  if (!found) return false;
  m_type = *found;
  changeType();
  return true;
}

bool DeviceFormatModel::chooseBits(const std::string& title) {
  const std::string* found = findTitle(m_bits, title);
  if (!found) return false;
  m_bitsChoice = *found;
  // The codec must be settled before initRate, since listRates looks the rates up under m_codec.
  chooseCodecOfBits();
  initRate();
  return true;
}

bool DeviceFormatModel::chooseRate(const std::string& title) {
  const std::string* found = findTitle(m_rates, title);
  if (!found) return false;
  m_rate = *found;
  initChannel();
  return true;
}

bool DeviceFormatModel::chooseChannel(const std::string& title) {
  const std::string* found = findTitle(m_channels, title);
  if (!found) return false;
  m_channel = *found;
  return true;
}

void DeviceFormatModel::restore(const std::string& type, const std::string& bits,
                                const std::string& rate, const std::string& channel) {
  const std::string* found = findTitle(m_types, type);
  m_type = found ? *found : std::string();
  // The remembered choices stand in for the current ones while the lists are rebuilt.
  m_bitsChoice.clear();
  m_rate.clear();
  m_channel.clear();
  // These survive changeType only because the current choices are empty by now; a non-empty one
  // would be copied over its remembered value.
  m_nsBits = bits;
  m_nsRate = rate;
  m_nsChannel = channel;
  changeType();
}

void DeviceFormatModel::changeType() {
  if (m_types.empty()) return;
  if (!findTitle(m_types, m_type)) m_type = m_types.front();
  if (!m_bitsChoice.empty()) m_nsBits = m_bitsChoice;
  m_profile = zq_find_format(m_table, to_wide(m_type).c_str());
  m_codec.clear();
  if (m_profile && !m_profile->get_acodec_param().empty())
    m_codec = m_profile->get_acodec_param().begin()->second.get_value(L"codec");
  initBits();
}

// A list below one without a choice is emptied (nothing can be chosen from it).
void DeviceFormatModel::initBits() {
  if (!m_bitsChoice.empty()) m_nsBits = m_bitsChoice;
  m_bits = listBits();
  const std::string* kept = findTitle(m_bits, m_nsBits);
  m_bitsChoice = kept ? *kept : m_bits.empty() ? kNone : m_bits.front();
  // The fallback replaces the remembered value, so a choice that one type lacks does not come back
  // with the next type.
  if (!kept) m_nsBits = m_bitsChoice;
  chooseCodecOfBits();
  initRate();
}

void DeviceFormatModel::initRate() {
  if (!m_rate.empty()) m_nsRate = m_rate;
  m_rates = listRates();
  const std::string* kept = findTitle(m_rates, m_nsRate);
  if (kept) {
    m_rate = *kept;
  } else {
    m_rate = m_rates.empty() ? kNone : m_rates.front();
    // The order of preference decides, not the order of the list: from 22050 and 48000 it picks
    // 48000. With 8000 and 96000 nothing matches and the first entry, 8000, stays.
    for (const char* preferred : {"44100", "32000", "48000", "22050"})
      if (std::find(m_rates.begin(), m_rates.end(), preferred) != m_rates.end()) {
        m_rate = preferred;
        break;
      }
    m_nsRate = m_rate;
  }
  initChannel();
}

void DeviceFormatModel::initChannel() {
  if (!m_channel.empty()) m_nsChannel = m_channel;
  m_channels = listChannels();
  const std::string* kept = findTitle(m_channels, m_nsChannel);
  if (kept) {
    m_channel = *kept;
  } else {
    const bool stereo =
        std::find(m_channels.begin(), m_channels.end(), "Stereo") != m_channels.end();
    m_channel = stereo ? "Stereo" : m_channels.empty() ? kNone : m_channels.front();
    m_nsChannel = m_channel;
  }
}

// Every codec entry's bits, entries in name order: a set may hold one codec
// per sample size (WAVE: µ-law 8-bit, PCM 16- and 24-bit).
std::vector<std::string> DeviceFormatModel::listBits() const {
  std::vector<std::string> out;
  if (!m_profile) return out;
  for (const auto& [name, codec] : m_profile->get_acodec_param())
    for (const auto& entry : codec.sample_fmts) {
      const std::string bits = to_narrow(entry.first);
      if (!findTitle(out, bits)) out.push_back(bits);
    }
  return out;
}

void DeviceFormatModel::chooseCodecOfBits() {
  if (!m_profile) return;
  // When several entries hold the bits, the first in name order wins; when none does, m_codec
  // keeps its value.
  for (const auto& [name, codec] : m_profile->get_acodec_param())
    if (codec.sample_fmts.count(to_wide(m_bitsChoice))) {
      m_codec = codec.get_value(L"codec");
      return;
    }
}

std::vector<std::string> DeviceFormatModel::listRates() const {
  std::vector<std::string> out;
  if (!m_profile || m_bitsChoice.empty()) return out;
  const acodec_rate_map* rates =
      m_profile->find_audio_sample_rate(m_codec.c_str(), to_wide(m_bitsChoice).c_str());
  if (!rates) return out;
  std::vector<std::wstring> keys;
  for (const auto& entry : *rates) keys.push_back(entry.first);
  // Compared as numbers because the keys are text: as strings "8000" would come after "44100".
  std::stable_sort(keys.begin(), keys.end(), [](const std::wstring& a, const std::wstring& b) {
    return std::wcstol(a.c_str(), nullptr, 10) < std::wcstol(b.c_str(), nullptr, 10);
  });
  for (const std::wstring& k : keys) out.push_back(to_narrow(k));
  return out;
}

std::vector<std::string> DeviceFormatModel::listChannels() const {
  std::vector<std::string> out;
  if (!m_profile || m_bitsChoice.empty() || m_rate.empty()) return out;
  const acodec_channel_map* counts = m_profile->find_audio_channels(
      m_codec.c_str(), to_wide(m_bitsChoice).c_str(), to_wide(m_rate).c_str());
  if (!counts) return out;
  for (const auto& entry : *counts) {
    const long n = std::wcstol(entry.first.c_str(), nullptr, 10);
    // Larger counts are dropped: keys "1", "2" and "6" give "Mono" and "Stereo". A key without
    // leading digits reads as 0 and is listed as "0".
    if (n >= 0 && n <= 2) out.push_back(numToText(static_cast<int>(n)));
  }
  return out;
}

std::string DeviceFormatModel::outputExtName() const {
  if (!m_profile) return "";
  std::string ext = to_narrow(tkv_get_value(m_profile->get_main(), L"extname"));
  if (sameText(ext, "aac")) ext = "m4a";
  return ext;
}

std::string DeviceFormatModel::setFileExtName(const std::string& name) const {
  const std::string ext = outputExtName();
  if (ext.empty()) return name;
  const std::string suffix = "." + ext;
  // The size test keeps the substr position from wrapping below zero. With "m4a", "take.M4A" stays
  // as it is and "take.wav" becomes "take.wav.m4a".
  if (name.size() >= suffix.size() && sameText(name.substr(name.size() - suffix.size()), suffix))
    return name;
  return name + suffix;
}

std::string DeviceFormatModel::replaceExtension(const std::string& path) const {
  const std::string ext = outputExtName();
  if (path.empty() || ext.empty()) return path;
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: with "m4a", "/a.b/take" becomes
  // "/a.b/take.m4a", while "/a/take.wav" becomes "/a/take.m4a".
  const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExt ? path.substr(0, dot) : path) + "." + ext;
}

int DeviceFormatModel::textToNum(const std::string& text) const {
  for (const auto& [count, label] : m_mapChannel)
    if (sameText(label, text)) return count;
  // Text without leading digits, the empty text included, gives 0.
  return std::atoi(text.c_str());
}

std::string DeviceFormatModel::numToText(int count) const {
  const auto found = m_mapChannel.find(count);
  return found != m_mapChannel.end() ? found->second : std::to_string(count);
}

double DeviceFormatModel::sampleRateValue() const {
  // The step through float loses nothing for whole rates up to 16777216; an empty rate gives 0.
  return static_cast<float>(std::atof(m_rate.c_str()));
}

unsigned DeviceFormatModel::channelCount() const {
  // Zero stands for no usable choice, and a negative number is turned into it before the cast
  // could wrap it to a huge count.
  const int n = textToNum(m_channel);
  return n > 0 ? static_cast<unsigned>(n) : 0u;
}

unsigned DeviceFormatModel::bitsValue() const {
  const int n = std::atoi(m_bitsChoice.c_str());
  return n > 0 ? static_cast<unsigned>(n) : 0u;
}
