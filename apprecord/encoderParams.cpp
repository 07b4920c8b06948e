/*
 * Turns a media profile table into what an encoder needs: a PCM stream format, a file extension
 * and a filled encodeParam. Lookups run from format name to profile set to single profile, and
 * createEncodeParam reads the codec texts of the profile encoderProfile picks. Nothing is kept
 * between calls, and a failed lookup comes back as an empty string or null.
 */
#include "encoderParams.h"

#include "wide_text.h"

#include <cstdlib>
#include <cwchar>

AudioStreamBasicDescription targetFormat(const AudioStreamBasicDescription& captured) {
  if (captured.mFormatID == kAudioFormatLinearPCM) return captured;
  AudioStreamBasicDescription f{};
  f.mSampleRate = 44100;
  f.mFormatID = kAudioFormatLinearPCM;
  f.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
  // Two channels of 32-bit samples make 2 x 4 = 8 bytes per frame, and one frame per packet makes
  // the packet 8 bytes too; these fields must change together.
  f.mBytesPerPacket = 8;
  f.mFramesPerPacket = 1;
  f.mBytesPerFrame = 8;
  f.mChannelsPerFrame = 2;
  f.mBitsPerChannel = 32;
  f.mReserved = 0x9516B7B2;
  return f;
}

std::string extName(const zq_formattable& table, const std::string& format) {
  const zq_mediaprofileset* set = zq_find_format(table, CA2WEX(format.c_str()));
  if (!set) return "";
  const wchar_t* ext = tkv_get_value(set->get_main(), L"extname");
  return ext ? std::string(CW2AEX(ext)) : std::string();
}

const zq_mediaprofile* encoderProfile(const zq_formattable& table, const std::string& format,
                                      const std::string& guid) {
  const zq_mediaprofileset* set = zq_find_format(table, CA2WEX(format.c_str()));
  if (!set || set->get_profiles().empty()) return nullptr;
  // Copied into a wstring because the converter is a temporary that ends with this statement,
  // while the loop below compares against the text repeatedly.
  const std::wstring wide = static_cast<const wchar_t*>(CA2WEX(guid.c_str()));
  for (const auto& [key, profile] : set->get_profiles())
    if (wcsicmp(key.c_str(), wide.c_str()) == 0) return &profile;
  // A GUID that matches no key, an empty one included, falls back here instead of failing, so a
  // stale choice still records.
  return zq_default_profile(*set);
}

// Depends on the file name passed in, so lauchEncode calls it once to test the profile and again
// after reserveOutputFile may have changed the name.
std::unique_ptr<encodeParam> createEncodeParam(const zq_formattable& table,
                                               const std::string& format, const std::string& guid,
                                               const std::string& file) {
  const zq_mediaprofile* profile = encoderProfile(table, format, guid);
  if (!profile) return nullptr;
  auto text = [&](const wchar_t* key) {
    const wchar_t* v = profile->get_acodec_value(key);
    return v ? std::string(CW2AEX(v)) : std::string();
  };
  const std::string codec = text(L"codec");
  const int rate = std::atoi(text(L"sample_rate").c_str());
  const int channels = std::atoi(text(L"channel").c_str());
  const float bitrate = static_cast<float>(std::atof(text(L"bitrate").c_str()));
  // A missing or non-numeric text becomes 0 through atoi, so this one test covers absent and bad
  // values of rate and channels. The bit rate is not tested and may be 0.
  if (codec.empty() || rate <= 0 || channels <= 0) return nullptr;
  return std::unique_ptr<encodeParam>(
      encodeParam::make(format.c_str(), codec.c_str(), file.c_str(), rate, channels, bitrate));
}
