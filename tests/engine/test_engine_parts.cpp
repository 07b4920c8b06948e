// Parts of the engine that need no audio server: Exec lines, chunking, the region list,
// the child supervisor.
#include "app_program.h"
#include "child_supervisor.h"
#include "pre_roll.h"
#include "process_table.h"
#include "region_list.h"
#include "shareRegion.h"
#include "stream_chunker.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

using namespace earmark::engine;

// Field codes such as %U are dropped, not filled in, and %% becomes a plain percent sign. Quotes
// join words and are removed; no shell expansion takes place, so an escaped $HOME stays as text.
TEST(ExecLine, WordsQuotesAndFieldCodes) {
  struct Case {
    const char* exec;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"foo %U", {"foo"}},
      {"foo --open %f --x", {"foo", "--open", "--x"}},
      {"\"/opt/My App/run\" -a \"b c\"", {"/opt/My App/run", "-a", "b c"}},
      {"sh -c \"echo \\$HOME \\\"q\\\"\"", {"sh", "-c", "echo $HOME \"q\""}},
      {"app 100%% --icon %i %c %k", {"app", "100%", "--icon"}},
      {"  spaced   out  ", {"spaced", "out"}},
  };
  for (const Case& c : cases) {
    auto words = splitExecLine(c.exec);
    ASSERT_TRUE(words.has_value()) << c.exec;
    EXPECT_EQ(c.words, *words) << c.exec;
  }
  EXPECT_FALSE(splitExecLine("\"unterminated").has_value());
  // Once the field code is dropped no word is left, so there is no program to run, as with an
  // empty line.
  EXPECT_FALSE(splitExecLine("%U").has_value());
  EXPECT_FALSE(splitExecLine("").has_value());
}

TEST(ExecLine, DesktopEntryGroupAndEscapes) {
  const std::string entry =
      "[Other]\nExec=wrong\n[Desktop Entry]\nName=X\nExec[de]=nein\nExec = run\\sme --tab\\tx %F\n"
      "[Desktop Action new]\nExec=other\n";
  // Only the plain Exec key of the [Desktop Entry] group counts, not Exec[de] or the keys of other
  // groups. The escapes \s and \t become a space and a tab, while %F stays, since field codes are
  // left to splitExecLine.
  auto exec = desktopEntryExec(entry);
  ASSERT_TRUE(exec.has_value());
  EXPECT_EQ("run me --tab\tx %F", *exec);
  EXPECT_FALSE(desktopEntryExec("[Desktop Entry]\nName=none\n").has_value());
}

TEST(ExecLine, ResolvesProgramsOnThePath) {
  auto p = resolveAppProgram("/bin/sh");
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ("sh", p->programName);
  std::string entry = earmark::test::caseDir() + "/t.desktop";
  std::ofstream(entry) << "[Desktop Entry]\nExec=sh -c true %u\n";
  // The bare name sh is looked up on the path: argv keeps the word as written, while executable
  // holds the absolute path found.
  p = resolveAppProgram(entry);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ((std::vector<std::string>{"sh", "-c", "true"}), p->argv);
  EXPECT_EQ('/', p->executable[0]);
  std::ofstream(entry) << "[Desktop Entry]\nExec=no-such-program-here\n";
  EXPECT_FALSE(resolveAppProgram(entry).has_value());
}

TEST(StreamChunker, JoinsAndSplitsIntoFortyMilliseconds) {
  StreamChunker chunker(48000, 8);  // stereo float: 1920 frames = 40 ms
  std::vector<size_t> sizes;
  auto collect = [&](const uint8_t*, size_t frames) { sizes.push_back(frames); };
  // 100 frames of 8 bytes, so 19 appends make 1900 frames and the twentieth makes 2000: one chunk
  // of 1920 with 80 left over.
  std::vector<uint8_t> small(100 * 8, 1);
  for (int i = 0; i < 19; ++i) chunker.append(small.data(), small.size());
  chunker.drain(collect);
  EXPECT_TRUE(sizes.empty()) << "1900 frames are less than 40 ms";
  chunker.append(small.data(), small.size());
  chunker.drain(collect);
  ASSERT_EQ(1u, sizes.size());
  EXPECT_EQ(1920u, sizes[0]);
  EXPECT_EQ(80u, chunker.pendingFrames());
  sizes.clear();
  std::vector<uint8_t> big(5000 * 8, 2);
  chunker.append(big.data(), big.size());
  chunker.drain(collect);
  for (size_t s : sizes) {
    EXPECT_EQ(1920u, s);
  }
  size_t total = 0;
  for (size_t s : sizes) total += s;
  // 80 + 5000 = 5080 frames, that is two chunks of 1920 and 1240 pending; the sum shows that none
  // is lost or repeated.
  EXPECT_EQ(5080u, total + chunker.pendingFrames()) << "80 frames were left before";
  chunker.appendSilence(10);
  // The true argument also hands out a remainder shorter than a chunk, here with the ten silent
  // frames at its end.
  chunker.drain(collect, true);
  EXPECT_EQ(0u, chunker.pendingFrames());
}

TEST(StreamChunker, KeepsBytesInOrderAcrossPartialFrames) {
  StreamChunker chunker(1000, 4);  // 20 frames = 20 ms
  std::vector<uint8_t> bytes(100);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i);
  // The first frame is completed by the next append. Each byte has its own value, so one lost or
  // moved at the seam shows in the comparison.
  chunker.append(bytes.data(), 3);  // not even one frame yet
  chunker.append(bytes.data() + 3, 97);
  std::vector<uint8_t> out;
  chunker.drain([&](const uint8_t* d, size_t frames) { out.insert(out.end(), d, d + frames * 4); },
                true);
  EXPECT_EQ(bytes, out);
}

TEST(RegionList, KeepsRegionsOfLiveCreatorsOnly) {
  const std::string list = earmark::test::caseDir() + "/shmidtest.plist";
  const std::string live = "/earmark-test-live-" + std::to_string(getpid());
  const std::string lost = "/earmark-test-lost-" + std::to_string(getpid());
  // A live process ID whose start time is not the listed one: its creator is gone, the ID reused.
  const std::string reused = "/earmark-test-reused-" + std::to_string(getpid());
  // Deleting the object leaves the named region in place; attach() below relies on that, and the
  // test has to unlink the surviving name itself.
  delete shareRegion::create(live, 4096);
  delete shareRegion::create(lost, 4096);
  delete shareRegion::create(reused, 4096);
  pid_t gone = 0x3ffffff0;  // above any pid_max in use
  const unsigned long long parentStart = processStartTime(getppid()).value();
  // The parent process stands in for a live creator. The third entry has its ID but a start time
  // one higher, which marks it as another process.
  ASSERT_TRUE(writeRegionList(list, {{live, getppid(), parentStart},
                                     {lost, gone, 0},
                                     {reused, getppid(), parentStart + 1},
                                     {"/not-ours", gone, 0}}));
  auto read = readRegionList(list);
  ASSERT_EQ(3u, read.size()) << "names that are not the engine's are never listed";
  EXPECT_EQ(parentStart, read[0].creatorStart);
  // Two go: the one whose process is gone and the one whose start time differs.
  EXPECT_EQ(2, removeLostRegions(list));
  // Attaching shows whether the shared memory itself is gone, not just its line in the list.
  std::unique_ptr<shareRegion> a(shareRegion::attach(live, 4096)),
      b(shareRegion::attach(lost, 4096)), c(shareRegion::attach(reused, 4096));
  EXPECT_NE(nullptr, a);
  EXPECT_EQ(nullptr, b);
  EXPECT_EQ(nullptr, c);
  ASSERT_EQ(1u, readRegionList(list).size());
  EXPECT_EQ(live, readRegionList(list)[0].name);
  shareRegion::unlinkName(live);
  std::ofstream(list) << "not a property list";
  EXPECT_TRUE(readRegionList(list).empty());
  std::filesystem::remove(list);
  // Opening a FIFO for reading normally blocks until a writer comes, so a reader that did not
  // check the file type would hang here.
  ASSERT_EQ(0, mkfifo(list.c_str(), 0600));
  EXPECT_TRUE(readRegionList(list).empty()) << "a FIFO is not read (nor waited for)";
  std::filesystem::remove(list);
  EXPECT_EQ(0, removeLostRegions(earmark::test::caseDir() + "/missing.plist"));
}

TEST(RegionList, NamesHaveARandomPart) {
  const std::string a = newRegionName(), b = newRegionName();
  EXPECT_NE(a, b);
  EXPECT_TRUE(isRegionName(a));
  const std::string mine =
      std::string(kRegionPrefix) + std::to_string(getuid()) + "-" + std::to_string(getpid()) + "-";
  // rfind with position 0 matches only at the start, so this tests for the prefix; 16 random
  // characters follow the process ID.
  EXPECT_EQ(0u, a.rfind(mine, 0)) << a;
  EXPECT_EQ(mine.size() + 16, a.size()) << a;
}

TEST(ProcessTable, ReadsLiveProcessesAndNotGoneOnes) {
  auto self = readProcess(getpid());
  ASSERT_TRUE(self.has_value());
  EXPECT_EQ(getsid(0), self->sessionID);
  // Depends on the name of the built test program, so renaming that target means changing this
  // line.
  EXPECT_EQ("engine_parts_test", baseName(self->exePath));
  pid_t child = fork();
  if (child == 0) _exit(0);
  // The child must be reaped first: until then it remains in the process table as a zombie.
  waitpid(child, nullptr, 0);
  // Gone between two looks: no entry and no exception.
  EXPECT_FALSE(readProcess(child).has_value());
  ProcessScanner scanner;
  bool found = false;
  for (int i = 0; i < 3; ++i)
    for (const ProcessInfo& p : scanner.scan())
      found |= p.pid == getpid() && p.exePath == self->exePath;
  EXPECT_TRUE(found);
}

// A child is reported as it ends, and the supervisor thread sleeps while its
// children run.
TEST(ChildSupervisor, ReportsExitsAndSleepsWhileChildrenRun) {
  ChildSupervisor supervisor;
  std::mutex mutex;
  std::condition_variable ended;
  std::vector<std::pair<pid_t, int>> exits;
  // Called as children end, while the test thread reads the same list, so both sides take the
  // mutex.
  auto onExit = [&](pid_t pid, int status) {
    std::lock_guard<std::mutex> lock(mutex);
    exits.emplace_back(pid, status);
    ended.notify_all();
  };
  std::string error;
  const pid_t longRunning = supervisor.spawn("/bin/sleep", {"sleep", "30"}, {}, onExit, {}, &error);
  ASSERT_GT(longRunning, 0) << error;
  const pid_t quick = supervisor.spawn("/bin/sh", {"sh", "-c", "exit 3"}, {}, onExit, {}, &error);
  ASSERT_GT(quick, 0) << error;
  {
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate also covers a child that ended before the wait began, when its notification
    // had no listener.
    ASSERT_TRUE(ended.wait_for(lock, std::chrono::seconds(5), [&] { return !exits.empty(); }));
    EXPECT_EQ(quick, exits[0].first);
    // The callback gets the raw wait status, which has to be unpacked with the wait macros.
    EXPECT_TRUE(WIFEXITED(exits[0].second) && WEXITSTATUS(exits[0].second) == 3);
  }

  const long before = earmark::test::threadSwitches("earmark-child");
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // One switch is allowed, as the thread may still be going back to sleep after reporting the
  // quick child.
  EXPECT_LE(earmark::test::threadSwitches("earmark-child") - before, 1)
      << "the thread woke with nothing to do";
  EXPECT_EQ(1u, supervisor.running());

  kill(longRunning, SIGTERM);
  std::unique_lock<std::mutex> lock(mutex);
  ASSERT_TRUE(ended.wait_for(lock, std::chrono::seconds(5), [&] { return exits.size() == 2; }));
  EXPECT_EQ(longRunning, exits[1].first);
  EXPECT_TRUE(WIFSIGNALED(exits[1].second));
}

// What an armed capture keeps: 40 ms chunks of a steady capture, trimmed to
// the last N seconds as it goes, then handed on in order until refused.
TEST(PreRoll, KeepsTheLastSecondsInOrderAndDropsOlderAudio) {
  constexpr uint32_t kRate = 48000, kFrameBytes = 8;  // stereo float
  constexpr size_t kChunkFrames = kRate / 25;         // 40 ms
  constexpr uint64_t kSeconds = 5, kChunkMicros = 40000;
  PreRoll roll;
  std::vector<uint8_t> data(kChunkFrames * kFrameBytes);
  uint64_t stamp = 1000000;
  // 30 s of capture, trimmed after each chunk as the engine does.
  for (int i = 0; i < 750; ++i) {
    data[0] = uint8_t(i);
    roll.push(stamp, data.data(), kChunkFrames, kFrameBytes, kRate);
    stamp += kChunkMicros;
    // stamp has already moved on to the end of the newest chunk, so the cutoff lies exactly five
    // seconds before that end.
    roll.trim(stamp - kSeconds * 1000000);
    // At most 126 chunks of 15360 bytes, one more than five seconds' worth.
    ASSERT_LE(roll.bytes(), (kSeconds * 25 + 1) * data.size()) << "bounded by N seconds";
  }
  EXPECT_EQ(roll.chunkCount(), kSeconds * 25);
  // After 750 chunks stamp is 31000000 and the cutoff 26000000; a chunk that starts exactly at the
  // cutoff is kept, which gives 125.
  EXPECT_EQ(roll.firstStampMicros(), stamp - kSeconds * 1000000) << "nothing older than N";

  // Record two seconds later: a cutoff N before the press drops the rest.
  roll.trim(stamp - 3 * 1000000);
  // The cutoff moves up to 28000000, leaving three seconds of 25 chunks each.
  EXPECT_EQ(roll.chunkCount(), 3u * 25);

  // Handed on oldest first; the refused chunk and those after it stay.
  std::vector<uint64_t> stamps;
  int taken = 0;
  roll.release([&](const PreRoll::Chunk& c) {
    // Returning false refuses the chunk and ends the release; the roll must still own it
    // afterwards.
    if (taken == 10) return false;
    stamps.push_back(c.stampMicros);
    EXPECT_EQ(c.frames, kChunkFrames);
    EXPECT_EQ(c.data.size(), data.size());
    ++taken;
    return true;
  });
  ASSERT_EQ(stamps.size(), 10u);
  for (size_t i = 1; i < stamps.size(); ++i) EXPECT_EQ(stamps[i], stamps[i - 1] + kChunkMicros);
  EXPECT_EQ(roll.chunkCount(), 3u * 25 - 10);
  // Ten chunks from 28000000 on were taken, the last stamped 28360000, so the refused one at
  // 28400000 is now the oldest.
  EXPECT_EQ(roll.firstStampMicros(), stamps.back() + kChunkMicros);
  roll.clear();
  EXPECT_TRUE(roll.empty());
  EXPECT_EQ(roll.bytes(), 0u);
}
