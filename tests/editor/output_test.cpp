// Output path rules, the checks before a run, and the output options of the
// input's format (probed from real files).
#include "MyAudioType.h"
#include "VideoInfo.h"
#include "editFormat.h"
#include "editOutput.h"
#include "media_fixtures.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using editOutput::Check;

TEST(EditorOutput, DefaultAndRunPaths) {
  // The extension is looked for in the file name only, so the dot in the folder a.b does not
  // count. The stamp goes between the name and the extension.
  EXPECT_EQ(editOutput::defaultOutputPath("/m/Earmark", "/in/a.b/song.mp3", "20261221143000"),
            "/m/Earmark/song_20261221143000.mp3");
  // A trailing slash on the folder is not doubled, and an input without an extension gives an
  // output without one.
  EXPECT_EQ(editOutput::defaultOutputPath("/m/", "/in/noext", "1"), "/m/noext_1");
  EXPECT_EQ(editOutput::runOutputPath("/o/x.mp3", "mp3"), "/o/x.mp3");
  // The extension is compared without regard to case, and the path keeps the spelling it was
  // given.
  EXPECT_EQ(editOutput::runOutputPath("/o/x.MP3", "mp3"), "/o/x.MP3");
  // A different extension is kept and the right one added after it, not put in its place. An empty
  // extension, as in the next check, leaves the path alone.
  EXPECT_EQ(editOutput::runOutputPath("/o/x.mp4", "m4a"), "/o/x.mp4.m4a");
  EXPECT_EQ(editOutput::runOutputPath("/o/x.mkv", ""), "/o/x.mkv");
  EXPECT_EQ(editOutput::extensionOf("/a.b/c"), "");
}

TEST(EditorOutput, ChecksLookAtThePathThatIsWritten) {
  const std::string dir = earmark::test::caseDir();
  const std::string input = dir + "/in.mp3";
  std::ofstream(input) << "x";
  std::ofstream(dir + "/old.mp3") << "x";
  // The three flags stand for audio present, clips present and valid clips present, as the
  // NoAudio, NoClips and NoValidClips checks below show one by one. The last field, the path as
  // given before an extension was added, is empty here.
  editOutput::RunFacts f{true, true, true, input, "", ""};
  struct Case {
    std::string output;
    Check expected;
  };
  // The input exists as well, so being the input has to be tested before merely existing. The
  // `/./` spelling shows that files are compared, not path texts. A missing folder has its own
  // result, because createOutputFolder can still make it.
  const Case cases[] = {
      {"", Check::NoOutput},
      {dir, Check::OutputIsFolder},
      {dir + "/old.mp3", Check::OutputExists},
      {input, Check::OutputIsInput},
      {dir + "/./in.mp3", Check::OutputIsInput},
      {dir + "/new.mp3", Check::Ok},
      {dir + "/a/b/new.mp3", Check::NeedsFolder},
  };
  for (const Case& c : cases) {
    f.output = c.output;
    EXPECT_EQ(editOutput::checkRun(f), c.expected) << c.output;
  }
  EXPECT_EQ(editOutput::checkRun({false, true, true, input, dir + "/n.mp3", ""}), Check::NoAudio);
  // Both clip flags are false, and the missing clips are reported before the missing valid ones.
  EXPECT_EQ(editOutput::checkRun({true, false, false, input, dir + "/n.mp3", ""}), Check::NoClips);
  EXPECT_EQ(editOutput::checkRun({true, true, false, input, dir + "/n.mp3", ""}),
            Check::NoValidClips);
  EXPECT_EQ(editOutput::checkMessage(Check::NoValidClips), "No valid clips found");
  std::string error;
  EXPECT_TRUE(editOutput::createOutputFolder(dir + "/a/b/new.mp3", &error)) << error;
  EXPECT_TRUE(std::filesystem::is_directory(dir + "/a/b"));
  std::ofstream(dir + "/file") << "x";
  // A regular file stands where a folder is needed, so creation fails and the error text is filled
  // in.
  EXPECT_FALSE(editOutput::createOutputFolder(dir + "/file/sub/new.mp3", &error));
  EXPECT_FALSE(error.empty());
}

TEST(EditorOutput, AFolderGivenAsTheOutputIsRefusedBeforeAnExtensionIsAdded) {
  const std::string dir = earmark::test::caseDir();
  const std::string input = dir + "/in.mp3";
  std::ofstream(input) << "x";
  std::filesystem::create_directories(dir + "/Music");
  // Here the folder carries the extension: "take" itself does not exist, but the path written for
  // it does, as a folder.
  std::filesystem::create_directories(dir + "/take.mp3");
  std::filesystem::create_symlink(dir + "/Music", dir + "/link");
  struct Case {
    std::string given;
    Check expected;
  };
  const Case cases[] = {
      {dir + "/Music", Check::OutputIsFolder},    // would become Music.mp3
      {dir + "/Music/", Check::OutputIsFolder},   // would become the hidden Music/.mp3
      {dir + "/Music/.", Check::OutputIsFolder},  // would become Music/..mp3
      {dir + "/link", Check::OutputIsFolder},     // a link to a folder
      {dir + "/take", Check::OutputIsFolder},     // the written take.mp3 is a folder
      {dir + "/Music/song", Check::Ok},           // a file name inside the folder
      {"Music", Check::NoOutput},
  };
  for (const Case& c : cases) {
    // checkRun needs both paths. For Music, only the given path shows the folder, since Music.mp3
    // does not exist; for take, only the written path does. The bare name "Music" has no folder
    // part and counts as no output.
    editOutput::RunFacts f{true,   true, true, input, editOutput::runOutputPath(c.given, "mp3"),
                           c.given};
    EXPECT_EQ(editOutput::checkRun(f), c.expected) << c.given << " -> " << f.output;
  }
  EXPECT_EQ(editOutput::checkMessage(Check::OutputIsFolder), "Please specify the file name");
}

TEST(EditorOutput, FormatOptionsTable) {
  using O = editOutput::Options;
  EXPECT_EQ(editOutput::formatOptions("m4a"), (O{{"f", "mp4"}}));
  // Format names are matched without regard to case, here and for AC3 below.
  EXPECT_EQ(editOutput::formatOptions("M4R"), (O{{"f", "mp4"}}));
  EXPECT_EQ(editOutput::formatOptions("ogg"), (O{{"acodec", "libvorbis"}}));
  EXPECT_EQ(editOutput::formatOptions("matroska"), (O{{"acodec", "libmp3lame"}}));
  EXPECT_EQ(editOutput::formatOptions("aac"), (O{{"acodec", "libfaac"}}));
  EXPECT_EQ(editOutput::formatOptions("aiff"), (O{{"acodec", "pcm_s16le"}}));
  EXPECT_EQ(editOutput::formatOptions("au"), O{});
  EXPECT_EQ(editOutput::formatOptions("AC3"), (O{{"acodec", "ac3"}}));
  // No bitrate option is given for au even though a rate is known, nor for mp3 when the rate is
  // zero.
  EXPECT_EQ(editOutput::bitrateOption("au", 64000), "");
  EXPECT_EQ(editOutput::bitrateOption("mp3", 0), "");
}

TEST(EditorOutput, RunFormatOfProbedInputs) {
  using earmark::test::makeTone;
  struct Case {
    std::string file;
    std::vector<std::string> extra;
    std::string format, ext;
    editOutput::Options options;
    std::string bitrate;
  };
  // The last two inputs are both MP4 files, so the file name decides: in.m4r stays m4r, while
  // in.mp4 becomes m4a. Their bitrate cells are empty because the loop does not compare them.
  const Case cases[] = {
      {"in.mp3", {"-b:a", "128k"}, "mp3", "mp3", {{"acodec", "libmp3lame"}}, "128000"},
      {"in.au", {}, "au", "au", {}, ""},
      {"in.m4r", {"-f", "mp4", "-b:a", "96k"}, "m4r", "m4r", {{"f", "mp4"}}, ""},
      {"in.mp4", {"-b:a", "96k"}, "m4a", "m4a", {{"f", "mp4"}}, ""},
  };
  MyAudioType types;
  for (const Case& c : cases) {
    const std::string path = makeTone(c.file, 2.0, 44100, 2, c.extra);
    ASSERT_FALSE(path.empty()) << c.file;
    VideoInfo probe(path.c_str());
    ASSERT_TRUE(probe.is_valid_file()) << c.file;
    const editFormat f = runFormatOf(probe, types);
    EXPECT_EQ(f.format, c.format) << c.file;
    EXPECT_EQ(f.extName, c.ext) << c.file;
    EXPECT_EQ(f.options, c.options) << c.file;
    // Only these two rows state the bitrate they expect.
    if (c.file == "in.mp3" || c.file == "in.au") {
      EXPECT_EQ(f.bitrate, c.bitrate) << c.file;
    }
  }
  // WAV has no output format: the editor refuses it.
  const std::string wav = makeTone("in.wav", 2.0);
  VideoInfo probe(wav.c_str());
  // An empty format name is how the refusal shows.
  EXPECT_EQ(runFormatOf(probe, types).format, "");
}

}  // namespace
