// Items of the application list and the record bin: texts, progress, claims,
// the archive and the encoder parameters from the shipped profiles.
#include "PropertyList.h"
#include "Tool.h"
#include "appBundle.h"
#include "appItem.h"
#include "appListFile.h"
#include "encoderParams.h"
#include "fileDurationProbe.h"
#include "fileItem.h"
#include "recordBin.h"
#include "test_env.h"
#include "wav_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>

namespace {

// Both texts are cut down to whole units, never rounded up, which the values just below each step
// check.
TEST(FileItemTexts, SizeAndDurationTextsFollowTheTables) {
  // Under 1 MiB the text is whole K. From there on it is built from units of 1024, each padded to
  // three digits: 5243904 is 5 MiB and 1 KiB, so 5.001M. The digits after the point are the
  // remaining K, not a decimal fraction, and those before the comma are GiB.
  const struct {
    uint64_t bytes;
    const char* text;
  } sizes[] = {{1073741824ull, "1,000.000M"},
               {5243904, "5.001M"},
               {1023, "0K"},
               {1024, "1K"},
               {1048575, "1023K"},
               {3ull << 30 | 5ull << 20 | 7ull << 10, "3,005.007M"}};
  for (const auto& c : sizes) EXPECT_EQ(fileItem::sizeText(c.bytes), c.text) << c.bytes;

  // Hours have no upper limit and simply grow wider: 360000 s is 100:00:00.
  const struct {
    double seconds;
    const char* text;
  } durations[] = {{0, "00:00:00"},
                   {59.99, "00:00:59"},
                   {3661, "01:01:01"},
                   {359999.9, "99:59:59"},
                   {360000, "100:00:00"}};
  for (const auto& c : durations) EXPECT_EQ(fileItem::durationText(c.seconds), c.text) << c.seconds;
}

TEST(FileItemTexts, ProgressReportsAccumulateAndLongOnesAreDropped) {
  fileItem entry("/nonexistent", "a.mp3", "mp3", "App", 7);
  // A report this long is dropped whole rather than shortened: nothing is added to the duration,
  // and the interval is cleared so that it cannot spoil the next report.
  entry.mDbInterval = 150;
  EXPECT_FALSE(entry.updateFileUIInfo());
  EXPECT_EQ(entry.mDbDuration, 0);
  EXPECT_EQ(entry.mDbInterval, 0);
  // Two reports make 0.02 s, too little for an update. A false result here leaves the interval as
  // it is, so the third report brings it to 0.03 s, and that sum moves into the duration.
  for (int i = 0; i < 2; ++i) {
    entry.mDbInterval += 0.01;
    EXPECT_FALSE(entry.updateFileUIInfo());
  }
  entry.mDbInterval += 0.01;
  EXPECT_TRUE(entry.updateFileUIInfo()) << "three reports of 0.01 s are added together";
  EXPECT_NEAR(entry.mDbDuration, 0.03, 1e-9);
  EXPECT_EQ(entry.mSize, "0K") << "a missing file has size 0";
}

// Builds a time from its local calendar parts, so that the expected texts hold in whatever time
// zone the tests run.
std::time_t localTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  // std::tm counts years from 1900 and months from 0.
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // -1 lets mktime work out whether daylight saving time applies on that date; a fixed value could
  // shift the hour.
  t.tm_isdst = -1;
  return std::mktime(&t);
}

TEST(FileItemTexts, NamesComeFromTheApplicationAndTheCreationTime) {
  // The name starts with the last part of the application's path, also when the path ends in a
  // slash: /opt/radio/ gives radio. The time is written with hyphens here, while mDate below keeps
  // its colons.
  const struct {
    const char* app;
    const char* ext;
    std::time_t when;
    const char* expected;
  } cases[] = {
      {"/usr/share/applications/Player", "mp3", localTime(2026, 12, 21, 9, 5, 7),
       "Player 2026-12-21 09-05-07.mp3"},
      {"Tone 440", "flac", localTime(2026, 12, 31, 15, 51, 42),
       "Tone 440 2026-12-31 15-51-42.flac"},
      {"/opt/radio/", "opus", localTime(2027, 1, 2, 23, 59, 59), "radio 2027-01-02 23-59-59.opus"},
  };
  for (const auto& c : cases) {
    fileItem entry("/music", "", c.ext, c.app, 1, c.when);
    EXPECT_EQ(entry.mFileName, c.expected) << c.app;
    EXPECT_EQ(entry.mFullFileName, std::string("/music/") + c.expected) << c.app;
  }
  const std::time_t when = localTime(2026, 12, 21, 9, 5, 7);
  fileItem entry("", "", "mp3", "/usr/share/applications/Player", 1, when);
  EXPECT_EQ(entry.mPath, "/");
  EXPECT_EQ(entry.mDate, "2026-12-21 09:05:07");

  appItem item("/x/player.desktop", "mp3", "");
  item.m_name = "Player";
  item.m_pathID = 9;
  // createFileItem changes the item too: it leaves the full path in m_outFile, which must match
  // the entry's. The extension is the one passed in, m4a, and not the item's own format, mp3. The
  // entry starts out as recording and carries the item's path ID.
  std::unique_ptr<fileItem> made = createFileItem(item, "m4a", "/music", when);
  EXPECT_EQ(item.m_outFile, "/music/Player 2026-12-21 09-05-07.m4a");
  EXPECT_EQ(made->mFullFileName, "/music/Player 2026-12-21 09-05-07.m4a");
  EXPECT_TRUE(made->mRecording);
  EXPECT_EQ(made->mPathID, 9u);
}

// Follows a decoded length in three steps: the decoding itself, the probe that reports it through
// a callback, and the bin entry that takes it over.
TEST(FinishedFileLength, TheProbeDecodesTheFileAndTheFinishedEntryTakesIt) {
  const std::string file = earmark::test::caseDir() + "/take.wav";
  earmark::test::writeWav(file, 48000, 59256);  // 1.2345 s
  std::atomic<bool> cancelled{false};
  std::optional<double> seconds = fileDurationProbe::decodedSeconds(file, cancelled);
  ASSERT_TRUE(seconds.has_value());
  EXPECT_NEAR(*seconds, 59256.0 / 48000, 1e-6);
  // A file that cannot be read gives no value rather than a length of 0, so a caller can tell it
  // from an empty recording.
  EXPECT_FALSE(fileDurationProbe::decodedSeconds(file + ".missing", cancelled).has_value());

  // These are declared before the probe because its callback uses them, and objects are destroyed
  // in reverse order: the probe goes first.
  std::mutex lock;
  std::condition_variable told;
  std::vector<std::pair<std::string, double>> results;
  {
    // The callback takes the lock because it may run on another thread than the test's, which
    // reads the same list.
    fileDurationProbe probe([&](const std::string& f, double s) {
      std::lock_guard<std::mutex> guard(lock);
      results.push_back({f, s});
      told.notify_all();
    });
    // The missing file is asked for before the good one, so that a result reported for it would
    // show up in the count or in the name checked below.
    probe.probe(file + ".missing");
    probe.probe(file);
    // Declared after the probe, the guard is released before the probe is destroyed. Held longer,
    // it could block a callback that still wants the lock while the probe is ending.
    std::unique_lock<std::mutex> guard(lock);
    // The condition is checked before the first wait, so a result that is already there is not
    // missed. After ten seconds the wait gives up, and the count below fails instead of the test
    // hanging.
    told.wait_for(guard, std::chrono::seconds(10), [&] { return !results.empty(); });
  }
  ASSERT_EQ(results.size(), 1u) << "an unreadable file gives no length";
  EXPECT_EQ(results[0].first, file);

  recordBin bin;
  // Two entries name the same file, the first still recording and the second finished, so one call
  // has to tell them apart by their state.
  for (const bool recording : {true, false}) {
    auto entry = std::make_unique<fileItem>(earmark::test::caseDir(), "take.wav", "wav", "Tone", 3);
    entry->mRecording = recording;
    entry->mDbDuration = 1.0;  // the sum of whole progress reports
    entry->getDuration();
    bin.add(std::move(entry));
  }
  // The result says whether an entry took the length. 61.5 s is not the file's real length, which
  // shows that the bin uses the value it is given.
  EXPECT_TRUE(bin.setDecodedDuration(file, 61.5));
  EXPECT_FALSE(bin.setDecodedDuration(file + ".other", 2.0));
  const std::vector<fileItem> entries = bin.entries();
  EXPECT_EQ(entries[0].mDbDuration, 1.0) << "an entry still recording keeps its reports";
  EXPECT_EQ(entries[1].mDbDuration, 61.5);
  EXPECT_EQ(entries[1].mDuration, "00:01:01");
  // 44 bytes of header and 59256 samples of 2 bytes make 118556 bytes.
  EXPECT_EQ(entries[1].mSize, fileItem::sizeText(44 + 59256 * 2));
}

// canEncode is not a mere question: a true result also claims the item, so the second call is
// refused until the status is set back to kEncoderNone. Calling it just to look would take the
// launch from the caller that needs it.
TEST(AppItemState, CanEncodeClaimsOnceUntilReleased) {
  appItem item("/a", "mp3", "");
  EXPECT_TRUE(canEncode(item));
  EXPECT_FALSE(canEncode(item));
  item.setEncoderStatus(kEncoderNone);
  EXPECT_TRUE(canEncode(item));
}

// Every stored value is set to something other than the constructor gives, so a value lost on the
// way through the XML cannot pass as a default.
TEST(AppItemState, ArchiveHoldsTheSixValuesAndTheLastSeconds) {
  appItem item("/usr/share/applications/a.desktop", "ogg", "GUID-1");
  item.m_bMuteRecord = true;
  item.m_bDeleteBackVoice = true;
  item.m_bMixAll = true;
  item.m_lastSeconds = 12;
  item.m_name = "not stored";
  const PlistValue archived = item.encodeWithCoder();
  ASSERT_TRUE(archived.isDict());
  // Path, format, GUID, the three switches and the last seconds make seven. The count also catches
  // a key that was added by accident, such as the name.
  EXPECT_EQ(archived.dict().size(), 7u);
  // The text is made twice, once for its pointer and once for its size. Both temporaries live
  // until the end of this statement, which is long enough for the parser to read them.
  std::optional<PlistValue> read =
      plistFromXml(plistToXml(archived).c_str(), plistToXml(archived).size());
  ASSERT_TRUE(read);
  std::unique_ptr<appItem> back = appItem::initWithCoder(*read);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->m_bundlePath, item.m_bundlePath);
  EXPECT_EQ(back->m_itemFormat, "ogg");
  EXPECT_EQ(back->m_strGuid, "GUID-1");
  EXPECT_TRUE(back->m_bMuteRecord);
  EXPECT_TRUE(back->m_bDeleteBackVoice);
  EXPECT_TRUE(back->m_bMixAll);
  EXPECT_EQ(back->m_lastSeconds, 12u);
  EXPECT_TRUE(back->m_name.empty());
  // An archive of the wrong kind gives a null item rather than one with defaults.
  EXPECT_FALSE(appItem::initWithCoder(PlistValue(std::string("not a dict"))));
}

// The row of everything else is stored by its mark instead of a bundle path;
// a list written before the mark existed loads as it did (every entry the
// application of its path), and an entry with neither is no item.
TEST(AppItemState, TheRowOfEverythingElseIsStoredByItsMarkAndOlderListsLoadWithoutIt) {
  const std::string file = earmark::test::caseDir() + "/AppItems.arch";
  std::unique_ptr<appItem> others = appItem::otherApplications("ogg", "GUID-2");
  others->m_bDeleteBackVoice = true;
  const PlistValue archived = others->encodeWithCoder();
  ASSERT_TRUE(archived.isDict());
  // The mark takes the place of the bundle path and does not join it, so the count is the same
  // seven as for an application.
  EXPECT_EQ(archived.dict().size(), 7u);  // the Include Last key too
  EXPECT_TRUE(archived[appItemKeys::kOtherApps].toBool());
  EXPECT_FALSE(archived.dict().count(appItemKeys::kBundlePath)) << "it names no program";
  EXPECT_FALSE(
      appItem("/a.desktop", "mp3", "").encodeWithCoder().dict().count(appItemKeys::kOtherApps))
      << "an application's entry is as before";

  // A list of an older run (no mark), with the new row written after it.
  const std::string older =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><array><dict>"
      "<key>appItem_bundlePath</key><string>/apps/old.desktop</string>"
      "<key>appItem_formatNamePath</key><string>mp3</string><key>appItem_guidName</key>"
      "<string></string><key>muteRecord</key><false/><key>rmEmptyVoice</key><false/>"
      "<key>mixAll</key><false/></dict>"
      "<dict><key>appItem_otherApplications</key><false/></dict></array></plist>";
  // The temporary stream closes with this statement, so load() finds the whole text. The second
  // entry does have the mark's key, but set to false, and that must count as having no mark.
  std::ofstream(file) << older;
  appListFile list;
  std::vector<std::unique_ptr<appItem>> items = list.load(file);
  ASSERT_EQ(items.size(), 1u) << "an entry with neither a path nor the mark is skipped";
  EXPECT_EQ(items[0]->m_bundlePath, "/apps/old.desktop");
  EXPECT_FALSE(items[0]->m_bOtherApps);

  // Both items are handed over to the shared list here, so `others` and items[0] are null from now
  // on; the checks below read what load() returns.
  std::vector<std::shared_ptr<appItem>> saved{std::move(items[0]), std::move(others)};
  list.save(saved);
  // A fresh appListFile reads the file, so nothing remembered by the one that saved it can help.
  items = appListFile().load(file);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_FALSE(items[0]->m_bOtherApps);
  EXPECT_TRUE(items[1]->m_bOtherApps);
  EXPECT_TRUE(items[1]->m_bundlePath.empty());
  // The name is not part of the archive, so loading the marked row has to supply it again.
  EXPECT_EQ(items[1]->m_name, "All other applications");
  EXPECT_EQ(items[1]->m_itemFormat, "ogg");
  EXPECT_EQ(items[1]->m_strGuid, "GUID-2");
  EXPECT_TRUE(items[1]->m_bDeleteBackVoice);
}

// A list written before the setting existed loads as 0; stored values beyond
// the range are held to it.
TEST(AppItemState, LastSecondsOfAnOlderListAreZeroAndStoredOnesStayInRange) {
  // The allowed range is 0 to 30: 95 is held to 30, and a value that is no number reads as 0. The
  // -4 must be limited while it is still signed; as a uint32_t it would be 4294967292 and end up
  // at 30 instead of 0.
  const struct {
    const char* entry;  // the key's value in the archive, or none
    uint32_t loaded;
  } cases[] = {
      {"", 0},
      {"<key>includeLastSeconds</key><integer>5</integer>", 5},
      {"<key>includeLastSeconds</key><integer>30</integer>", 30},
      {"<key>includeLastSeconds</key><integer>95</integer>", 30},
      {"<key>includeLastSeconds</key><integer>-4</integer>", 0},
      {"<key>includeLastSeconds</key><string>five</string>", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    // The rest of the entry is complete, so the inserted key is the one difference between the
    // cases.
    const std::string xml =
        std::string(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
            "<key>appItem_bundlePath</key><string>/apps/a.desktop</string>"
            "<key>appItem_formatNamePath</key><string>mp3</string>"
            "<key>appItem_guidName</key><string></string>"
            "<key>muteRecord</key><false/><key>rmEmptyVoice</key><false/>"
            "<key>mixAll</key><false/>") +
        c.entry + "</dict></plist>";
    std::optional<PlistValue> read = plistFromXml(xml.c_str(), xml.size());
    ASSERT_TRUE(read);
    std::unique_ptr<appItem> item = appItem::initWithCoder(*read);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->m_lastSeconds, c.loaded);
  }
}

// The list's file is read whenever it is there; what cannot be read is kept
// aside; only the user's emptying of a list that was read deletes it.
TEST(AppListFile, ReadWheneverThereKeptAsideWhenUnreadableDeletedOnlyWhenTheUserEmptiedIt) {
  namespace fs = std::filesystem;
  // The blocks below share this path and build on each other: the first leaves the file that the
  // second one reads, and the second deletes it.
  const std::string file = earmark::test::caseDir() + "/AppItems.arch";
  // Reads the bytes unchanged, white space included; a file that cannot be opened gives an empty
  // string, which no damaged file below would match.
  auto readBytes = [](const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  auto one = std::make_shared<appItem>("/apps/one.desktop", "ogg", "g1");
  one->m_bDeleteBackVoice = true;

  {  // No file: first-run defaults are wanted; an empty list writes nothing.
    appListFile list;
    EXPECT_TRUE(list.load(file).empty());
    EXPECT_EQ(list.state(), appListFile::State::Missing);
    EXPECT_TRUE(list.wantsFirstRunDefaults());
    // There is no list to empty yet, so saving nothing must not create a file; the first real item
    // does.
    list.save({});
    EXPECT_FALSE(fs::exists(file));
    list.save({one});
    ASSERT_TRUE(fs::exists(file));
  }
  {  // A good file: its items; an empty list the user did not empty keeps it.
    appListFile list;
    const auto items = list.load(file);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->m_bundlePath, "/apps/one.desktop");
    EXPECT_TRUE(items[0]->m_bDeleteBackVoice);
    EXPECT_FALSE(list.wantsFirstRunDefaults());
    list.save({});
    EXPECT_TRUE(fs::exists(file)) << "entries whose programs are gone are no removal";
    // An empty list alone does not delete the file. itemRemoved() has to come before the save, as
    // the sign that the user took the entries out and that they did not merely fail to load.
    list.itemRemoved();
    list.save({});
    EXPECT_FALSE(fs::exists(file)) << "the user emptied the list";
  }
  // Files that are there but hold no list: kept aside, no defaults, nothing deleted.
  const struct {
    const char* name;
    std::string bytes;
  } unreadable[] = {
      {"garbage", "not a property list"},
      {"not_an_array", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>"},
  };
  for (const auto& c : unreadable) {
    // Removes the copy of the case before, so that the one found below was made by this load.
    fs::remove(file + ".unreadable");
    std::ofstream(file) << c.bytes;
    appListFile list;
    EXPECT_TRUE(list.load(file).empty()) << c.name;
    EXPECT_EQ(list.state(), appListFile::State::Unreadable) << c.name;
    EXPECT_FALSE(list.wantsFirstRunDefaults()) << c.name;
    EXPECT_EQ(readBytes(file + ".unreadable"), c.bytes) << c.name;
    // The same two calls deleted a list that had been read; here they must leave the user's
    // damaged data alone.
    list.itemRemoved();
    list.save({});
    EXPECT_EQ(readBytes(file + ".unreadable"), c.bytes) << c.name << ": the copy stays";
    list.save({one});
    EXPECT_EQ(list.load(file).size(), 1u) << c.name << ": a new list is written";
    // The next case and the last check both need the path to be free.
    fs::remove(file);
  }
  // With load() not called yet, the object cannot know what the file holds, so even a save with an
  // item in it does nothing; writing could replace a list that nobody has read.
  appListFile unread;
  unread.save({});
  unread.save({one});
  EXPECT_FALSE(fs::exists(file)) << "nothing is written before the list was loaded";
}

TEST(AppBundles, DesktopEntriesAndExecutablesAreApplicationsOthersAreNot) {
  namespace fs = std::filesystem;
  const std::string dir = earmark::test::caseDir();
  const std::string entry = dir + "/viewer.desktop";
  // The entry's name has a slash, which has to be dropped because the name is used in file names.
  // Exec names a program that exists, followed by an argument that is not part of its name.
  std::ofstream(entry)
      << "[Desktop Entry]\nType=Application\nName=Tone/Viewer\nExec=/bin/true %U\nIcon=" << dir
      << "/viewer.png\n";
  std::ofstream(dir + "/viewer.png") << "png";
  std::optional<appBundle> bundle = readAppBundle(entry);
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->name, "ToneViewer") << "no slash goes into file names";
  EXPECT_EQ(bundle->iconName, dir + "/viewer.png");

  // A plain executable has no entry to read, so its name is the last part of the path and it has
  // no icon.
  std::optional<appBundle> program = readAppBundle("/bin/true");
  ASSERT_TRUE(program);
  EXPECT_EQ(program->name, "true");
  EXPECT_TRUE(program->iconName.empty());

  // An entry whose program cannot be found is no application, and neither is a file that cannot be
  // executed.
  std::ofstream(dir + "/gone.desktop") << "[Desktop Entry]\nName=Gone\nExec=no-such-program-here\n";
  std::ofstream(dir + "/plain.txt") << "text";
  EXPECT_FALSE(readAppBundle(dir + "/gone.desktop"));
  EXPECT_FALSE(readAppBundle(dir + "/plain.txt"));
  // A directory normally has its execute bits set, so those bits alone must not make it a program.
  EXPECT_FALSE(readAppBundle(dir));
  EXPECT_FALSE(readAppBundle(dir + "/missing"));
}

// Gives each test a format table freshly read from the shipped profiles, with those meant for
// application recording.
class EncoderParams : public ::testing::Test {
 protected:
  void SetUp() override {
    // The path has to be set before the table is loaded, since the profiles are found from it.
    Tool::setExePath(earmark::test::appDir());
    zq_load_format_table(table, zq_profile_use::app_recording);
  }
  void TearDown() override { Tool::setExePath(""); }
  zq_formattable table;
};

TEST_F(EncoderParams, TheChosenProfileElseTheFormatsDefault) {
  ASSERT_TRUE(zq_find_format(table, L"mp3"));
  EXPECT_EQ(extName(table, "mp3"), "mp3");
  EXPECT_EQ(extName(table, "nope"), "");

  // This profile has 48 kHz and 320 kbps where the default has 44.1 kHz and 192 kbps, so the
  // values show which of the two was used.
  std::unique_ptr<encodeParam> chosen =
      createEncodeParam(table, "mp3", "e6f8e47a-ef0f-5e13-a332-e32683caf115", "/music/a.mp3");
  ASSERT_TRUE(chosen);
  EXPECT_STREQ(chosen->getCodec(), "libmp3lame");
  EXPECT_EQ(chosen->getSamplerate(), 48000);
  EXPECT_EQ(chosen->getChannels(), 2);
  EXPECT_EQ(chosen->getBitrate(), 320000.f);
  EXPECT_STREQ(chosen->getFile(), "/music/a.mp3");
  EXPECT_STREQ(chosen->getFormat(), "mp3");

  const zq_mediaprofileset* set = zq_find_format(table, L"mp3");
  // An unknown profile of a known format falls back to the format's default. An unknown format has
  // nothing to fall back to and gives no parameters, as checked further down.
  std::unique_ptr<encodeParam> byDefault =
      createEncodeParam(table, "mp3", "unknown", "/music/a.mp3");
  ASSERT_TRUE(byDefault);
  const zq_mediaprofile* expected = zq_default_profile(*set);
  ASSERT_TRUE(expected);
  // Pins which shipped profile is the default, so that the numbers below are checked against a
  // known one. The name speaks of 192 kbps; the parameter holds it in bits per second, 192000.
  EXPECT_STREQ(expected->get_value(L"name"), L"MP3 - 192 kbps, 44.1 kHz, stereo");
  EXPECT_EQ(byDefault->getSamplerate(), 44100);
  EXPECT_EQ(byDefault->getChannels(), 2);
  EXPECT_EQ(byDefault->getBitrate(), 192000.f);
  EXPECT_FALSE(createEncodeParam(table, "nope", "", "/music/a.mp3"));
  // The path is 1 + 300 + 4 = 305 characters, more than the parameter can hold. It must be
  // refused, not shortened.
  EXPECT_FALSE(createEncodeParam(table, "mp3", "", "/" + std::string(300, 'a') + ".mp3"))
      << "a cut path names another file";
}

TEST(EncoderParamsFormat, OnlyLinearPcmIsKeptAsTheTarget) {
  // Stereo with 32 bits a sample makes 8 bytes a frame. Being linear PCM already, this format
  // keeps its own rate.
  AudioStreamBasicDescription pcm{48000, kAudioFormatLinearPCM, 9, 8, 1, 8, 2, 32, 0};
  const AudioStreamBasicDescription kept = targetFormat(pcm);
  EXPECT_EQ(kept.mSampleRate, 48000);
  // A compressed source is replaced as a whole: not even its 8000 Hz or its single channel is
  // carried over, and the target becomes 44.1 kHz stereo with 32 bits.
  AudioStreamBasicDescription law{8000, kAudioFormatULaw, 0, 1, 1, 1, 1, 8, 0};
  const AudioStreamBasicDescription made = targetFormat(law);
  EXPECT_EQ(made.mSampleRate, 44100);
  EXPECT_EQ(made.mFormatID, kAudioFormatLinearPCM);
  EXPECT_EQ(made.mFormatFlags, 9u);
  EXPECT_EQ(made.mChannelsPerFrame, 2u);
  EXPECT_EQ(made.mBitsPerChannel, 32u);
  EXPECT_EQ(made.mReserved, 0x9516B7B2u);
}

}  // namespace
