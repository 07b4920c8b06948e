// The record bin kept across runs: what a later run's bin holds, and the
// damaged files it keeps aside. Real files in the test case's private folder;
// each "run" is a bin of its own over the same file.
#include "PropertyList.h"
#include "recordBin.h"
#include "recordBinFile.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace {

namespace fs = std::filesystem;

// `folder` takes the recorded files and `file` is the stored list, kept beside that folder rather
// than in it. Both lie in the case's own directory, so the cases do not see each other's lists.
class BinFile : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = earmark::test::caseDir() + "/out";
    fs::create_directories(folder);
    file = earmark::test::caseDir() + "/RecordBin.arch";
  }

  // A recorded file of `bytes` bytes and its entry, as an encoder start makes it.
  std::unique_ptr<fileItem> recorded(const std::string& name, size_t bytes, double seconds) {
    // The content is filler, since just its length matters to the size texts. The temporary stream
    // is closed at the end of the statement, so the file is complete before the entry is made. The
    // fixed creation time lets a test compare the date text.
    std::ofstream(folder + "/" + name, std::ios::binary) << std::string(bytes, 'x');
    auto entry = std::make_unique<fileItem>(folder, name, "mp3", "Tone", 0, 1700000000);
    entry->mDbDuration = seconds;
    entry->getDuration();
    return entry;
  }
  // Joins the names in row order, so one comparison checks the count, the order and the members of
  // a bin.
  static std::string names(recordBin& bin) {
    std::string out;
    for (const fileItem& e : bin.entries()) out += e.mFileName + ";";
    return out;
  }

  std::string folder, file;
};

TEST_F(BinFile, ALaterRunGetsTheListBackWithoutFilesThatAreGone) {
  {
    // The inner scope ends this bin before the files are changed below, as the end of a program
    // run would.
    recordBin run;
    run.restore(file);
    EXPECT_FALSE(fs::exists(file)) << "no file: an empty bin, and nothing written for it";
    run.add(recorded("a.mp3", 3000, 65));
    run.add(recorded("b.mp3", 10, 2));
    run.add(recorded("c.mp3", 5000, 7));
    auto live = recorded("d.mp3", 2048, 0);
    // This entry is stored in the middle of its recording: its duration is still 0 and the 4.5 s
    // stand in the interval alone. The later run must show them as 00:00:04.
    live->mRecording = true;
    live->mPathID = 7;
    live->mDbInterval = 4.5;  // the recording's progress so far
    run.add(std::move(live));
    // Row 2 is c and trades places with b in row 1. No save is called here, so the bin itself has
    // to store the new order.
    ASSERT_TRUE(run.moveUp({2}));  // the order is the user's: a c b d
  }
  // Both files change between the runs: b disappears, and d grows from 2048 to 4096 bytes, which
  // is why the next run expects 4K.
  fs::remove(folder + "/b.mp3");
  std::ofstream(folder + "/d.mp3", std::ios::app) << std::string(2048, 'y');  // it went on

  recordBin next;
  next.restore(file);
  EXPECT_EQ(names(next), "a.mp3;c.mp3;d.mp3;");
  const std::vector<fileItem> e = next.entries();
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].mFullFileName, folder + "/a.mp3");
  EXPECT_EQ(e[0].mDuration, "00:01:05");
  EXPECT_EQ(e[0].mDate, fileItem::dateText(1700000000));
  EXPECT_EQ(e[0].mAppName, "Tone");
  // 3000 / 1024 is 2.9, and the text cuts it to 2K.
  EXPECT_EQ(e[0].mSize, "2K");
  EXPECT_EQ(e[2].mDuration, "00:00:04") << "an entry stored while recording keeps its progress";
  EXPECT_EQ(e[2].mSize, "4K") << "sizes come from the files";
  // A restored entry has no encoder behind it, so the recording flag must not come back with it.
  for (const fileItem& entry : e) EXPECT_FALSE(entry.mRecording) << entry.mFileName;

  // The file followed the restore: the gone entry is not stored any more.
  std::ofstream(folder + "/b.mp3") << "back";
  // b.mp3 exists again, so its absence here can just come from the stored list, which the second
  // run must have rewritten after dropping it.
  recordBin third;
  third.restore(file);
  EXPECT_EQ(names(third), "a.mp3;c.mp3;d.mp3;");
  ASSERT_EQ(third.removeUnlessRecording({0, 1, 2}), "");
  EXPECT_FALSE(fs::exists(file)) << "an empty bin leaves no file";
}

// Of the seven stored entries two survive. An entry needs an absolute path to an existing plain
// file, and a path is taken once; a missing date or duration does not drop it.
TEST_F(BinFile, EntriesReadWhateverTheyLack) {
  std::ofstream(folder + "/kept.flac") << "data";
  std::ofstream(folder + "/twice.flac") << "data";
  // The folder carries a file's name and extension, so a check that the path exists would not be
  // enough to leave it out.
  fs::create_directories(folder + "/a-folder.flac");
  PlistValue::Array stored;
  stored.push_back(PlistValue(PlistValue::Dict{{"file", PlistValue(folder + "/kept.flac")}}));
  stored.push_back(PlistValue(PlistValue::Dict{{"file", PlistValue(folder + "/twice.flac")}}));
  stored.push_back(PlistValue(PlistValue::Dict{{"file", PlistValue(folder + "/twice.flac")}}));
  stored.push_back(PlistValue(PlistValue::Dict{{"file", PlistValue(folder + "/a-folder.flac")}}));
  stored.push_back(PlistValue(PlistValue::Dict{{"file", PlistValue("relative.flac")}}));
  stored.push_back(PlistValue(PlistValue::Dict{{"duration", PlistValue(3.0)}}));
  stored.push_back(PlistValue("not an entry"));
  // The list is written directly and not through a bin, because a bin's own entries would not have
  // these gaps.
  ASSERT_TRUE(writePlistFile(file, PlistValue(stored)));

  recordBin bin;
  bin.restore(file);
  ASSERT_EQ(names(bin), "kept.flac;twice.flac;");
  const fileItem kept = bin.entries()[0];
  EXPECT_EQ(kept.mDuration, "00:00:00");
  EXPECT_EQ(kept.mExtName, "flac");
  struct stat st {};
  ASSERT_EQ(stat((folder + "/kept.flac").c_str(), &st), 0);
  EXPECT_EQ(kept.mDate, fileItem::dateText(st.st_mtime)) << "no date: the file's time";
  // Unusable entries are skipped one by one; they do not make the whole file count as damaged.
  EXPECT_FALSE(fs::exists(file + ".unreadable"));
}

TEST_F(BinFile, ADamagedFileIsKeptAsideAndTheBinStartsEmpty) {
  // The first three hold the wrong content. The others must be refused before their content is
  // read through: one is a byte over the limit, opening a FIFO for reading normally blocks until a
  // writer comes, and /dev/zero never ends.
  const struct {
    const char* name;
    std::function<void(const std::string&)> make;
  } cases[] = {
      {"garbage", [](const std::string& f) { std::ofstream(f) << "\x01\x02 not a list"; }},
      {"cut off",
       [](const std::string& f) {
         std::ofstream(f) << "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><dict>";
       }},
      {"no list of entries",
       [](const std::string& f) { writePlistFile(f, PlistValue(PlistValue::Dict{})); }},
      {"too large",
       [](const std::string& f) { std::ofstream(f) << std::string(kPlistMaxFileSize + 1, ' '); }},
      {"fifo", [](const std::string& f) { ASSERT_EQ(mkfifo(f.c_str(), 0600), 0); }},
      {"link to /dev/zero",
       [](const std::string& f) { ASSERT_EQ(symlink("/dev/zero", f.c_str()), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share both paths. A copy left by the case before would satisfy the check below
    // without this restore having kept anything, and the new file must not be written over the old
    // one.
    fs::remove(file);
    fs::remove(file + ".unreadable");
    c.make(file);
    recordBin bin;
    bin.restore(file);
    EXPECT_TRUE(bin.entries().empty());
    struct stat st {};
    // lstat looks at the entry itself, so the link to /dev/zero is checked as the link that was
    // moved and is not followed.
    EXPECT_EQ(lstat((file + ".unreadable").c_str(), &st), 0) << "what the user had is kept";
    // With the damaged file out of the way its path is free, and adding an entry must write a
    // proper list there that the next bin can read.
    bin.add(recorded("new.mp3", 10, 1));
    recordBin next;
    next.restore(file);
    EXPECT_EQ(names(next), "new.mp3;") << "the bin is kept again";
  }
}

}  // namespace
