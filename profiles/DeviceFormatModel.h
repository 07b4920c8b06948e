// The output format of a device recording, chosen in four dependent lists:
// type (a device-recording profile set), bits per sample (over all of the
// set's codec entries; the chosen bits pick the codec entry for the lists
// below), sample rate and channels. Each list is built from the set of the chosen type and the
// choices above it; rebuilding a list keeps the user's choice when the new list offers it (compared
// without regard to case) and falls back to a default otherwise: bits the first entry, rate the
// first of 44100, 32000, 48000, 22050 offered, channels "Stereo" when offered. The device tab and
// the schedule window each drive one of these; texts are UTF-8.
#pragma once

#include "mediaprofile_files.h"

#include <map>
#include <string>
#include <vector>

class DeviceFormatModel {
 public:
  DeviceFormatModel();
  DeviceFormatModel(const DeviceFormatModel&) = delete;
  DeviceFormatModel& operator=(const DeviceFormatModel&) = delete;

  // Loads the device-recording profile files (where device recording looks
  // them up) and chooses the first type with the default lists below it.
  void load();
  // The same from sets already read, in type-list order; for tests and for
  // callers that hold their own sets. The model owns them afterwards.
  void load(std::vector<std::unique_ptr<zq_mediaprofileset>> sets);

  const std::vector<std::string>& types() const { return m_types; }
  const std::vector<std::string>& bits() const { return m_bits; }
  const std::vector<std::string>& rates() const { return m_rates; }
  const std::vector<std::string>& channels() const { return m_channels; }
  // The chosen entries; empty when the list is empty.
  const std::string& type() const { return m_type; }
  const std::string& bitsChoice() const { return m_bitsChoice; }
  const std::string& rate() const { return m_rate; }
  const std::string& channel() const { return m_channel; }

  // A user's choice in one list, followed by the rebuild of the lists below
  // it. A title the list does not hold leaves the choice as it was and
  // returns false.
  bool chooseType(const std::string& title);
  bool chooseBits(const std::string& title);
  bool chooseRate(const std::string& title);
  bool chooseChannel(const std::string& title);
  // Restores remembered choices (from the settings store): a type that is gone
  // gives the first type; bits, rate and channels that its lists no longer
  // offer give the defaults.
  void restore(const std::string& type, const std::string& bits, const std::string& rate,
               const std::string& channel);

  // The set of the chosen type and the codec identifier of the chosen bits;
  // null / empty without one.
  const zq_mediaprofileset* profile() const { return m_profile; }
  const std::wstring& codec() const { return m_codec; }
  const zq_formattable& table() const { return m_table; }

  // The chosen type's file extension ("aac" answered as "m4a"); empty when none.
  std::string outputExtName() const;
  // `name` with the chosen type's extension: unchanged when there is none to
  // add or `name` already ends in it (without regard to case), else appended.
  std::string setFileExtName(const std::string& name) const;
  // `path` with its extension (after the last "." of the last component)
  // replaced by the chosen type's; unchanged when empty or without extension to give.
  std::string replaceExtension(const std::string& path) const;

  // Channel labels: "Mono" 1, "Stereo" 2 (labels compared without regard to
  // case); any other text its integer value, any other count its decimal text.
  int textToNum(const std::string& text) const;
  std::string numToText(int count) const;

  // The chosen values as numbers, for the file format.
  double sampleRateValue() const;
  unsigned channelCount() const;
  unsigned bitsValue() const;

 private:
  void changeType();
  void initBits();
  void initRate();
  void initChannel();
  // The codec entry that holds the chosen bits gives the rates and channels.
  void chooseCodecOfBits();
  std::vector<std::string> listBits() const;
  std::vector<std::string> listRates() const;
  std::vector<std::string> listChannels() const;

  zq_formattable m_table;
  std::vector<std::string> m_types, m_bits, m_rates, m_channels;
  std::string m_type, m_bitsChoice, m_rate, m_channel;
  // The choices kept across rebuilds.
  std::string m_nsBits, m_nsRate, m_nsChannel;
  std::map<int, std::string> m_mapChannel;
  zq_mediaprofileset* m_profile = nullptr;
  std::wstring m_codec;
};
