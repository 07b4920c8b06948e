// The device's file formats as data: what each type of the format lists
// stores (the description a schedule archives) and which codec the writer
// gives it, and what earlier builds stored still loading.
#include "DeviceFileFormat.h"
#include "MySchedule.h"
#include "PropertyList.h"
#include "streamFormat.h"
#include "test_env.h"

#include <gtest/gtest.h>

namespace {

using devicefile::FileType;

// Follows each row down both steps that depend on a format: fileFormatFor turns type and bits into
// a description, and fileCodecFor turns that description plus the file's container into an encoder
// name. Rate and channels are held at 44100 and 2, so they must come through unchanged.
TEST(DeviceFileFormat, EachTypeStoresADescriptionTheWriterEncodes) {
  struct Case {
    const char* type;
    uint32_t bits;
    const char* file;
    uint32_t formatID;
    const char* codec;
  } cases[] = {
      {"wav", 8, "t.wav", kAudioFormatULaw, "pcm_mulaw"},  // as earlier builds stored it
      {"wav", 16, "t.wav", kAudioFormatLinearPCM, "pcm_s16le"},
      {"WAV", 24, "t.wav", kAudioFormatLinearPCM, "pcm_s24le"},
      {"aiff", 16, "t.aiff", kAudioFormatLinearPCM, "pcm_s16be"},
      {"aiff", 24, "t.aif", kAudioFormatLinearPCM, "pcm_s24be"},
      {"aac", 16, "t.m4a", kAudioFormatMPEG4AAC, "aac"},
      {"mp3", 16, "t.mp3", kAudioFormatMPEGLayer3, "libmp3lame"},
      {"flac", 16, "t.flac", kAudioFormatFLAC, "flac"},
      {"opus", 16, "t.opus", kAudioFormatOpus, "libopus"},
      {"ogg", 16, "t.ogg", 0, ""},  // not a device type: the writer refuses it
  };
  for (const Case& c : cases) {
    const AudioStreamBasicDescription f = devicefile::fileFormatFor(c.type, c.bits, 44100, 2);
    EXPECT_EQ(f.mFormatID, c.formatID) << c.type << " " << c.bits;
    EXPECT_EQ(f.mSampleRate, 44100);
    EXPECT_EQ(f.mChannelsPerFrame, 2u);
    // The container comes from the file name, not from the type, which is why rows such as t.aif
    // and t.m4a can carry extensions that differ from their type.
    const char* container = devicefile::fileKindFor(c.file).container;
    // For ogg the format ID is 0 and the codec name is empty, which is how a refusal shows here.
    EXPECT_EQ(fileCodecFor(container, f), c.codec) << c.type << " " << c.bits;
  }
  const AudioStreamBasicDescription pcm = devicefile::fileFormatFor("wav", 24, 48000, 2);
  // 24 bits are 3 bytes a sample, and times 2 channels that gives 6 bytes a frame.
  EXPECT_EQ(pcm.mBytesPerFrame, 6u);
  EXPECT_EQ(pcm.mFormatFlags & kAudioFormatFlagIsBigEndian, 0u) << "WAVE is little-endian";
}

// Extensions are matched without regard to case. A name with no extension, such as take, counts as
// M4A, and so does the spelling acc.
TEST(DeviceFileFormat, ExtensionsGiveTheFileAndHowTheDeviceIsTaken) {
  const std::pair<const char*, FileType> names[] = {
      {"a.AIFF", FileType::AIFF}, {"a.aif", FileType::AIFF},  {"a.Wav", FileType::WAVE},
      {"a.mp3", FileType::MP3},   {"a.FLAC", FileType::FLAC}, {"a.opus", FileType::Opus},
      {"a.m4a", FileType::M4A},   {"a.acc", FileType::M4A},   {"take", FileType::M4A}};
  for (auto [name, type] : names) EXPECT_EQ(devicefile::fileKindFor(name).type, type) << name;
  EXPECT_TRUE(devicefile::fileKindFor("a.wav").oneChannelInput);
  EXPECT_FALSE(devicefile::fileKindFor("a.flac").oneChannelInput);
}

// The new formats' identifiers are ones the earlier writer had no codec for
// (it refused them before creating a file); the earlier formats keep theirs.
TEST(DeviceFileFormat, NewFormatsStoreCodesOutsideTheEarlierSet) {
  const uint32_t earlier[] = {kAudioFormatLinearPCM, kAudioFormatULaw, kAudioFormatMPEG4AAC,
                              kAudioFormatMPEGLayer3, kAudioFormatALaw};
  for (const char* type : {"flac", "opus"}) {
    const uint32_t id = devicefile::fileFormatFor(type, 16, 48000, 2).mFormatID;
    // Each new type is compared with every earlier ID, since a match with even one would leave a
    // stored schedule ambiguous about its codec.
    for (uint32_t old : earlier) EXPECT_NE(id, old) << type;
  }
}

// A schedule file as earlier builds wrote it: a µ-law WAVE take.
TEST(DeviceFileFormat, EarlierScheduleFileLoadsWithItsFormat) {
  const std::string file = earmark::test::caseDir() + "/earlier.arch";
  // The text is spelled out rather than written by the current code, so a change to the writer
  // cannot hide a change in what the reader accepts. The asbd_id 1970037111 must read back as
  // kAudioFormatULaw, with asbd_cpf giving the 2 channels and asbd_bpc the 8 bits.
  const char* text = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<array>
  <dict>
    <key>schedule_start</key><date>2026-12-31T17:00:00Z</date>
    <key>schedule_stop</key><date>2026-12-31T18:00:00Z</date>
    <key>schedule_folder</key><string>/tmp/takes</string>
    <key>schedule_name</key><string>evening.wav</string>
    <key>schedule_device</key><integer>2</integer>
    <key>schedule_src</key><integer>4294967295</integer>
    <key>schedule_vol</key><real>1</real>
    <key>schedule_recording</key><false/>
    <key>schedule_rec</key><integer>0</integer>
    <key>schedule_desc</key>
    <dict>
      <key>asbd_rate</key><real>44100</real>
      <key>asbd_id</key><integer>1970037111</integer>
      <key>asbd_flags</key><integer>0</integer>
      <key>asbd_bpp</key><integer>0</integer>
      <key>asbd_fpp</key><integer>1</integer>
      <key>asbd_bpf</key><integer>0</integer>
      <key>asbd_cpf</key><integer>2</integer>
      <key>asbd_bpc</key><integer>8</integer>
      <key>asbd_res</key><integer>0</integer>
    </dict>
  </dict>
</array>
</plist>
)";
  ASSERT_TRUE(writeFileAtomically(file, text));
  ScheduleList list = readScheduleFile(file);
  ASSERT_EQ(list.size(), 1u);
  const AudioStreamBasicDescription f = list[0]->streamDescription().audioStreamBasicDescription();
  EXPECT_EQ(f.mFormatID, kAudioFormatULaw);
  EXPECT_EQ(f.mSampleRate, 44100);
  EXPECT_EQ(f.mChannelsPerFrame, 2u);
  EXPECT_EQ(fileCodecFor(devicefile::fileKindFor(list[0]->fileName()).container, f), "pcm_mulaw");
  // Compares the loaded description with a freshly built one, which ties the stored fields to what
  // fileFormatFor gives for 8-bit wav.
  EXPECT_TRUE(list[0]->streamDescription() ==
              MyCoreAudioStreamDescription(devicefile::fileFormatFor("wav", 8, 44100, 2)))
      << "the type list's 8-bit WAVE stores what it stored before";
}

}  // namespace
