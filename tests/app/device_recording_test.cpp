// Device recordings from the private server's sine source "mic", checked with
// ffprobe (the FFmpeg command-line tool as an oracle).
#include "app_fixture.h"

#include "AudioDevices.h"
#include "DCAudioFileRecorder.h"
#include "Panels.h"
#include "RecordingEnd.h"
#include "test_env.h"
#include "tone_device.h"
#include "ui_MainWindow.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>

#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

namespace shelltest {
namespace {

namespace fs = std::filesystem;

void runEvents(double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Runs ffprobe and splits its key=value lines into a map. A failed run gives an empty map, so the
// callers' lookups yield empty strings and atof turns an absent duration into 0, which fails their
// checks.
std::map<std::string, std::string> probe(const std::string& file) {
  const char* argv[] = {
      "ffprobe",
      "-v",
      "error",
      "-show_entries",
      "stream=codec_name,channels,sample_rate,bits_per_sample,bits_per_raw_sample",
      "-show_entries",
      "format=duration",
      "-of",
      "default=nw=1",
      file.c_str(),
      nullptr};
  std::string out;
  std::map<std::string, std::string> fields;
  if (earmark::test::runCommand(argv, &out) != 0) return fields;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    // A last line without a newline is taken up to the end of the output; the step to end + 1 then
    // passes the size and ends the loop.
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(start, end - start);
    const size_t eq = line.find('=');
    if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
    start = end + 1;
  }
  return fields;
}

// PulseAudio's sine source renders 2 s blocks ahead of time, so durations
// measured on it are off by up to 2 s: the recordings here come from a
// tone-fed remap source, which keeps time on both servers, chosen in the menu.
class RealtimeInput {
 public:
  // Creates the device, then runs events until the menu lists it and chooses it there. A device
  // that does not appear within 5 s is left unchosen without a failure, and the test goes on with
  // the current input.
  explicit RealtimeInput(MainControl& control) : m_device("earmark_realtime", "Realtime", 660) {
    QComboBox* menu = control.ui().deviceNameMenu;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (menu->findText("Realtime") < 0 && std::chrono::steady_clock::now() < until)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const int at = menu->findText("Realtime");
    if (at < 0) return;
    menu->setCurrentIndex(at);
    emit menu->activated(at);
  }

 private:
  // Owned by this object, so the device lasts as long as the RealtimeInput does; a test keeps that
  // object alive while it records.
  ToneDevice m_device;
};

// Waits until the device delivers (a resuming server node may take a moment),
// so the measured stretch starts with the audio.
bool waitForAudio(MainControl& control) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  // The loop also ends when the recorder goes away, and the return value then reports that no
  // audio can come.
  while (control.device().recorder() && control.device().recorder()->capturedFrames() == 0) {
    if (std::chrono::steady_clock::now() > until) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return control.device().recorder() != nullptr;
}

void choose(QComboBox* list, const QString& title) {
  const int at = list->findText(title);
  ASSERT_GE(at, 0) << title.toStdString();
  list->setCurrentIndex(at);
  emit list->activated(at);
}

struct RecordCase {
  const char* type;
  const char* extension;
  const char* codec;
};

class DeviceRecording : public ShellTest, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(DeviceRecording, RecordsTheInputIntoTheChosenType) {
  if (!earmark::test::haveProgram("ffprobe")) GTEST_SKIP() << "no ffprobe";
  auto control = start();
  RealtimeInput input(*control);
  const Ui::MainWindow& ui = control->ui();
  choose(ui.m_comOutType, GetParam().type);
  // The out folder is not created by the test, so finding the file later also shows that recording
  // made the folder.
  const std::string take = earmark::test::caseDir() + "/out/take";
  ui.m_stcOutFile->setText(QString::fromStdString(take));
  control->device().record();
  ASSERT_EQ(control->device().recordingState(), 1) << "recording";
  ASSERT_TRUE(waitForAudio(*control)) << "the device delivers";
  EXPECT_EQ(ui.m_stcStatus->text().toStdString(), "Recording");
  EXPECT_FALSE(ui.m_btnTime->isEnabled());
  // This second starts after the first audio has arrived, which is what lets the duration checks
  // below expect 1 s.
  runEvents(1.0);
  control->device().stop();
  EXPECT_EQ(control->device().recordingState(), 0);
  // The take is counted from its first audio: about 1 s here, however long the source took to wake.
  EXPECT_EQ(ui.m_stcDuration->text(), "00:00:01") << "Stop keeps the take's length on display";
  const std::string file = take + "." + GetParam().extension;
  ASSERT_TRUE(fs::exists(file)) << file;
  auto info = probe(file);
  EXPECT_EQ(info["codec_name"], GetParam().codec);
  EXPECT_EQ(info["channels"], "2") << "Stereo is the default";
  EXPECT_EQ(info["sample_rate"], "44100");
  EXPECT_NEAR(std::atof(info["duration"].c_str()), 1.0, 0.35);
}

INSTANTIATE_TEST_SUITE_P(Types, DeviceRecording,
                         ::testing::Values(RecordCase{"wav", "wav", "pcm_s16le"},
                                           RecordCase{"aiff", "aiff", "pcm_s16be"},
                                           RecordCase{"aac", "m4a", "aac"}),
                         [](const ::testing::TestParamInfo<RecordCase>& p) {
                           // The type doubles as the test's name suffix, which GoogleTest requires
                           // to be unique and made of letters, digits and underscores.
                           return std::string(p.param.type);
                         });

struct FormatCase {
  const char* type;
  const char* bits;
  const char* rate;
  const char* extension;
  const char* codec;
  const char* rawBits;  // what the decoder reports; "" where the codec has none
};

class DeviceFormat : public ShellTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(DeviceFormat, RecordsThreeSecondsOfTheTone) {
  if (!earmark::test::haveProgram("ffprobe")) GTEST_SKIP() << "no ffprobe";
  const FormatCase& c = GetParam();
  auto control = start();
  RealtimeInput input(*control);
  const Ui::MainWindow& ui = control->ui();
  // The type is chosen ahead of bits and rate, because a new type refills the other lists and the
  // wanted entries may not exist before.
  choose(ui.m_comOutType, c.type);
  choose(ui.m_comOutBits, c.bits);
  choose(ui.m_comOutRate, c.rate);
  const std::string take = earmark::test::caseDir() + "/format";
  ui.m_stcOutFile->setText(QString::fromStdString(take));
  control->device().record();
  ASSERT_EQ(control->device().recordingState(), 1)
      << (alerts->shown().empty() ? "" : alerts->shown().back().text);
  ASSERT_TRUE(waitForAudio(*control)) << "the device delivers";
  runEvents(3.0);
  control->device().stop();
  EXPECT_TRUE(alerts->shown().empty());
  const std::string file = take + "." + c.extension;
  auto info = probe(file);
  EXPECT_EQ(info["codec_name"], c.codec);
  EXPECT_EQ(info["sample_rate"], c.rate);
  EXPECT_EQ(info["channels"], "2");
  // PCM says its bits per sample, FLAC its raw bits.
  const std::string raw = info["bits_per_raw_sample"];
  // An empty expectation skips the check. Otherwise the raw figure counts if ffprobe gave one, and
  // an empty, N/A or 0 answer falls back to bits_per_sample.
  if (*c.rawBits)
    EXPECT_EQ(raw.empty() || raw == "N/A" || raw == "0" ? info["bits_per_sample"] : raw, c.rawBits);
  EXPECT_NEAR(std::atof(info["duration"].c_str()), 3.0, 0.4);
  // Checks the sound as well as the header: more than nine tenths of the decoded power must lie at
  // the tone.
  EXPECT_GT(powerShare(decode(file), 660), 0.9) << "the input's 660 Hz tone";
}

INSTANTIATE_TEST_SUITE_P(
    NewTypes, DeviceFormat,
    ::testing::Values(FormatCase{"wav", "16", "44100", "wav", "pcm_s16le", "16"},
                      FormatCase{"wav", "24", "48000", "wav", "pcm_s24le", "24"},
                      FormatCase{"wav", "8", "22050", "wav", "pcm_mulaw", ""},
                      FormatCase{"flac", "16", "44100", "flac", "flac", "16"},
                      FormatCase{"mp3", "16", "44100", "mp3", "mp3", ""},
                      FormatCase{"opus", "16", "48000", "opus", "opus", ""}),
    [](const ::testing::TestParamInfo<FormatCase>& p) {
      // Codec and bits together name the test, because the type would repeat: wav occurs three
      // times. The 24-bit wav row becomes pcm_s24le_24.
      return std::string(p.param.codec) + "_" + p.param.bits;
    });

// Records, pauses, resumes and stops. The paused second must be absent from both the display and
// the file.
TEST_F(ShellTest, PausedStretchIsLeftOut) {
  if (!earmark::test::haveProgram("ffprobe")) GTEST_SKIP() << "no ffprobe";
  auto control = start();
  RealtimeInput input(*control);
  const Ui::MainWindow& ui = control->ui();
  choose(ui.m_comOutType, "wav");
  const std::string take = earmark::test::caseDir() + "/paused";
  ui.m_stcOutFile->setText(QString::fromStdString(take));
  control->device().record();
  ASSERT_TRUE(waitForAudio(*control)) << "the device delivers";
  runEvents(0.6);
  control->device().pause();
  // Refreshes the display by hand, so the text kept for comparison is the one at the moment of the
  // pause and not an older tick.
  control->device().updateAudioState();
  const QString atPause = ui.m_stcDuration->text();
  EXPECT_EQ(control->device().recordingState(), 2);
  EXPECT_EQ(ui.m_stcStatus->text().toStdString(), "Paused");
  control->device().pause();  // pausing while paused does nothing
  EXPECT_EQ(control->device().recordingState(), 2);
  runEvents(1.0);
  control->device().updateAudioState();
  EXPECT_EQ(ui.m_stcDuration->text(), atPause) << "the display is frozen while paused";
  // record() while paused resumes the same take; the single file measured below holds both
  // stretches.
  control->device().record();
  EXPECT_EQ(control->device().recordingState(), 1);
  runEvents(0.6);
  control->device().stop();
  control->device().stop();  // stopping while ready does nothing
  const double seconds = std::atof(probe(take + ".wav")["duration"].c_str());
  // With the pause included the file would last 2.2 s, well outside the tolerance around 1.2.
  EXPECT_NEAR(seconds, 1.2, 0.35) << "two stretches of 0.6 s";
}

TEST_F(ShellTest, OutputPathChecks) {
  auto control = start();
  const Ui::MainWindow& ui = control->ui();
  choose(ui.m_comOutType, "wav");
  ui.m_stcOutFile->setText("");
  control->device().record();
  ASSERT_EQ(alerts->shown().size(), 1u);
  EXPECT_EQ(alerts->shown()[0].text, "Please select the target file!");
  EXPECT_EQ(control->device().recordingState(), 0);

  // An existing target: "Rename" then a cancelled panel asks again; "Ignore" gives up.
  const std::string take = earmark::test::caseDir() + "/exists";
  // The field gets the name without an extension, yet the clash is with the wav file, so the check
  // works on the completed name. The 3 bytes of old serve later to tell whether the file was
  // touched.
  std::ofstream(take + ".wav") << "old";
  ui.m_stcOutFile->setText(QString::fromStdString(take));
  int panels = 0;
  // An empty list of paths is the answer of a cancelled panel. The lambda holds panels by
  // reference, so it is removed right after record() returns.
  earmark::setPanelAnswerer([&](const earmark::PanelRequest&) {
    ++panels;
    return std::vector<std::string>{};
  });
  // The answers are indices into the buttons Replace, Rename, Ignore, used up in the order they
  // were added.
  alerts->addAnswer(1);  // Rename
  alerts->addAnswer(2);  // Ignore
  control->device().record();
  earmark::setPanelAnswerer(nullptr);
  // One alert from the empty path above plus two for the existing file.
  ASSERT_EQ(alerts->shown().size(), 3u);
  EXPECT_EQ(alerts->shown()[1].text, "[" + take + "] already exists");
  EXPECT_EQ(alerts->shown()[1].buttons, (std::vector<std::string>{"Replace", "Rename", "Ignore"}));
  EXPECT_EQ(alerts->shown()[2].text, alerts->shown()[1].text)
      << "asked again after the cancelled panel";
  EXPECT_EQ(panels, 1);
  EXPECT_EQ(control->device().recordingState(), 0);
  EXPECT_EQ(fs::file_size(take + ".wav"), 3u) << "the old file is left alone";

  alerts->addAnswer(0);  // Replace
  control->device().record();
  EXPECT_EQ(control->device().recordingState(), 1);
  runEvents(0.3);
  control->device().stop();
  EXPECT_GT(fs::file_size(take + ".wav"), 3u) << "replaced by the recording";
}

// The default name shown: each take gets its date and time, so a second take
// right after the first makes a second file without a question.
TEST_F(ShellTest, TakesInARowUnderTheDefaultNameMakeTwoFiles) {
  auto control = start();
  RealtimeInput input(*control);
  const Ui::MainWindow& ui = control->ui();
  const std::string folder = earmark::test::caseDir() + "/takes";
  fs::create_directories(folder);
  choose(ui.m_comOutType, "wav");
  ui.m_stcOutFile->setText(QString::fromStdString(folder + "/audio recording.wav"));
  control->device().showOutputFile();  // as at start-up: the default name in the folder
  const std::string shown = ui.m_stcOutFile->text().toStdString();
  ASSERT_EQ(fs::path(shown).filename(), "audio recording.wav") << shown;
  std::vector<std::string> takes;
  // Nothing is set between the takes, so the second starts with the first one's dated name in the
  // field and must still get a name of its own.
  for (int i = 0; i < 2; ++i) {
    control->device().record();
    ASSERT_EQ(control->device().recordingState(), 1) << "take " << i;
    ASSERT_TRUE(waitForAudio(*control));
    runEvents(0.3);
    control->device().stop();
    takes.push_back(ui.m_stcOutFile->text().toStdString());
  }
  // front() is evaluated on failure only, when there is at least one alert to show.
  EXPECT_TRUE(alerts->shown().empty()) << alerts->shown().front().text;
  ASSERT_NE(takes[0], takes[1]);
  for (const std::string& take : takes) {
    EXPECT_TRUE(fs::exists(take)) << take;
    const std::string name = fs::path(take).filename();
    // "audio recording YYYY-MM-DD HH-MM-SS.wav", the second of the same second "(1)"
    EXPECT_EQ(name.rfind("audio recording 20", 0), 0u) << name;
    // The words and the space after them are 16 characters and the date is 10, so index 26 is the
    // space between date and time.
    EXPECT_EQ(name.substr(26, 1), " ") << name;
  }
  EXPECT_FALSE(fs::exists(folder + "/audio recording.wav")) << "the bare default is not written";

  // A name the user typed still asks when it is taken.
  ui.m_stcOutFile->setText(QString::fromStdString(takes[0]).replace(" 20", "-typed 20"));
  // Puts a file under the typed name, which keeps its date but reads audio recording-typed, so the
  // name is already taken when record() looks.
  std::ofstream(ui.m_stcOutFile->text().toStdString()) << "old";
  alerts->addAnswer(2);  // Ignore
  control->device().record();
  ASSERT_EQ(alerts->shown().size(), 1u);
  EXPECT_NE(alerts->shown()[0].text.find("already exists"), std::string::npos);
  EXPECT_EQ(control->device().recordingState(), 0);
}

// Covers two failures at different depths: one over the output folder, the other when the recorder
// creates the file. Both must leave the shell ready for another take.
TEST_F(ShellTest, RecordThatCannotStartSaysWhy) {
  auto control = start();
  const Ui::MainWindow& ui = control->ui();
  choose(ui.m_comOutType, "wav");
  // An output folder that is a file.
  const std::string file = earmark::test::caseDir() + "/plain";
  // With a plain file where a folder is needed, no folder of that name can be made.
  std::ofstream(file) << "x";
  ui.m_stcOutFile->setText(QString::fromStdString(file + "/take"));
  control->device().record();
  ASSERT_EQ(alerts->shown().size(), 1u);
  EXPECT_NE(alerts->shown()[0].text.find("[" + file + "]"), std::string::npos)
      << alerts->shown()[0].text;
  EXPECT_EQ(control->device().recordingState(), 0);

  // A name the file system refuses: the recorder cannot create the file.
  ui.m_stcOutFile->setText(
      QString::fromStdString(earmark::test::caseDir() + "/" + std::string(300, 'n')));
  // The name is 300 characters long; common Linux file systems allow 255 bytes for one.
  control->device().record();
  ASSERT_EQ(alerts->shown().size(), 2u);
  EXPECT_EQ(alerts->shown()[1].text.rfind("The recording could not be started: ", 0), 0u)
      << alerts->shown()[1].text;
  EXPECT_GT(alerts->shown()[1].text.size(),
            std::string("The recording could not be started: ").size());
  EXPECT_EQ(control->device().recordingState(), 0) << "the state stays ready";
  EXPECT_EQ(ui.m_stcStatus->text().toStdString(), "Ready");
  EXPECT_EQ(control->device().recorder(), nullptr);
}

// Plays the part of the recorder's end report by calling recordingEndedByItself directly, with a
// wrong serial, the right one, and the right one again.
TEST_F(ShellTest, RecordingThatEndsByItselfStopsAndSaysWhy) {
  if (!earmark::test::haveProgram("ffprobe")) GTEST_SKIP() << "no ffprobe";
  auto control = start();
  RealtimeInput input(*control);
  const Ui::MainWindow& ui = control->ui();
  choose(ui.m_comOutType, "wav");
  const std::string take = earmark::test::caseDir() + "/ended";
  ui.m_stcOutFile->setText(QString::fromStdString(take));
  control->device().record();
  ASSERT_TRUE(waitForAudio(*control));
  runEvents(1.2);
  control->device().updateAudioState();
  const QString shown = ui.m_stcDuration->text();
  // The serial ties a report to one take. A late report for another take must not stop the current
  // one, so recording + 1 changes nothing.
  const uint64_t recording = control->device().recordingSerial();
  control->device().recordingEndedByItself(recording + 1,
                                           RecordingEnd{RecordingEnd::Cause::WriteFailed, "x"});
  EXPECT_EQ(control->device().recordingState(), 1) << "a report of another recording is ignored";
  control->device().recordingEndedByItself(
      recording, RecordingEnd{RecordingEnd::Cause::DeviceRemoved, "Realtime"});
  EXPECT_EQ(control->device().recordingState(), 0);
  EXPECT_EQ(control->device().recorder(), nullptr);
  EXPECT_EQ(ui.m_stcStatus->text().toStdString(), "Ready") << "the display leaves Recording";
  // Comparing the texts works as a comparison of times, since HH:MM:SS has a fixed width with
  // leading zeros: 00:00:02 sorts after 00:00:01.
  EXPECT_GE(ui.m_stcDuration->text(), shown) << "the take's length stays on display";
  EXPECT_NE(ui.m_stcDuration->text(), "00:00:00");
  ASSERT_EQ(alerts->shown().size(), 1u);
  EXPECT_NE(alerts->shown()[0].text.find("[Realtime]"), std::string::npos)
      << alerts->shown()[0].text;
  EXPECT_NEAR(std::atof(probe(take + ".wav")["duration"].c_str()), 1.2, 0.35)
      << "the file is complete";
  // The take has already ended, so a repeated report finds nothing to stop and must not raise a
  // second alert.
  control->device().recordingEndedByItself(
      recording, RecordingEnd{RecordingEnd::Cause::DeviceRemoved, "Realtime"});
  EXPECT_EQ(alerts->shown().size(), 1u) << "told once";
}

// The server crashes during a device recording and comes back: the take
// ends with its audio and the user is told once; the device list fills
// again and the next Record works, without restarting Earmark.
TEST_F(ShellTest, ServerCrashEndsTheTakeWithItsAudioAndRecordingWorksAfterTheRestart) {
  if (!earmark::test::haveProgram("ffprobe")) GTEST_SKIP() << "no ffprobe";
  // The test kills and restarts the server, so it runs only where it has control of one.
  if (!earmark::test::haveAudioServerControl()) GTEST_SKIP() << "run under scripts/with-services";
  auto control = start();
  const Ui::MainWindow& ui = control->ui();
  const std::string take = earmark::test::caseDir() + "/crashed";
  double atKill = 0;
  {
    // This inner scope drops the tone device after the crash and ahead of the restart, so the
    // RealtimeInput made later can use the same name.
    RealtimeInput input(*control);
    choose(ui.m_comOutType, "wav");
    ui.m_stcOutFile->setText(QString::fromStdString(take));
    control->device().record();
    ASSERT_TRUE(waitForAudio(*control));
    const auto t0 = std::chrono::steady_clock::now();
    runEvents(2.5);
    // Measured instead of assumed to be 2.5 s, because the event loop may overrun; the file is
    // compared with this figure.
    atKill = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_TRUE(earmark::test::audioServer("kill"));
    ASSERT_TRUE(waitFor([&] { return control->device().recordingState() == 0; }, 5))
        << "the take ends by itself";
  }
  EXPECT_EQ(control->device().recorder(), nullptr);
  EXPECT_EQ(ui.m_stcStatus->text().toStdString(), "Ready") << "the display leaves Recording";
  ASSERT_EQ(alerts->shown().size(), 1u) << "told once";
  EXPECT_NE(alerts->shown()[0].text.find("connection to the audio server was lost"),
            std::string::npos)
      << alerts->shown()[0].text;
  const double kept = std::atof(probe(take + ".wav")["duration"].c_str());
  // The tolerance is wide because audio that had not reached the recorder when the server died is
  // lost.
  EXPECT_NEAR(kept, atKill, 1.0) << "the file holds the take up to the crash";

  ASSERT_TRUE(earmark::test::audioServer("start"));
  ASSERT_TRUE(waitFor([&] { return ui.deviceNameMenu->count() > 0; }, 15))
      << "the device list fills again";
  RealtimeInput input(*control);
  // RealtimeInput does not report a device it failed to find, so the choice is confirmed here.
  ASSERT_EQ(ui.deviceNameMenu->currentText(), "Realtime");
  choose(ui.m_comOutType, "wav");
  const std::string again = earmark::test::caseDir() + "/after-restart";
  ui.m_stcOutFile->setText(QString::fromStdString(again));
  control->device().record();
  ASSERT_EQ(control->device().recordingState(), 1)
      << (alerts->shown().size() > 1 ? alerts->shown().back().text : "");
  ASSERT_TRUE(waitForAudio(*control)) << "the new take gets audio";
  runEvents(1.2);
  control->device().stop();
  EXPECT_NEAR(std::atof(probe(again + ".wav")["duration"].c_str()), 1.2, 0.35);
  // Still the one alert from the crash: the restart and the second take add none.
  EXPECT_EQ(alerts->shown().size(), 1u);
}

// A disk that fills up ends the recording by itself: the writer stops, Stop
// says why, and what reached the disk plays with a header that matches it.
TEST(DCAudioFileRecorder, FullDiskEndsTheRecordingAndStopReportsIt) {
  if (!earmark::test::haveProgram("ffprobe")) GTEST_SKIP() << "no ffprobe";
  // Writing past RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process. With the signal
  // ignored, write fails with EFBIG and the recorder can handle it.
  signal(SIGXFSZ, SIG_IGN);
  const std::string small = earmark::test::caseDir() + "/small";
  fs::create_directories(small);
  // 256 KiB hold 2.7 s of 16-bit mono at 48 kHz; without mount rights, a file-size limit.
  constexpr rlim_t kCapacity = 256 * 1024;
  const bool mounted = mount("tmpfs", small.c_str(), "tmpfs", 0, "size=256k") == 0;
  rlimit before{};
  getrlimit(RLIMIT_FSIZE, &before);
  if (!mounted) {
    // Lowers the soft limit and keeps the hard one, so the old value can be put back without
    // privileges.
    rlimit limit{kCapacity, before.rlim_max};
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limit));
  }
  // Mono 16-bit at 48 kHz: 2 bytes a frame, one frame a packet, hence 96000 bytes a second.
  AudioStreamBasicDescription format{48000, kAudioFormatLinearPCM, 0x4 | 0x8, 2, 1, 2, 1, 16, 0};
  // A tone-fed device that keeps time on both servers.
  ToneDevice tone("earmark_full_disk", "FullDisk", 500);
  ASSERT_TRUE(tone.ok());
  uint32_t device = 0xFFFFFFFF;
  // The recorder takes a numeric device ID, so the tone device is found among the server's devices
  // by uid. 0xFFFFFFFF remains if there is no match or no connection, and the check below stops
  // the test.
  if (auto devices = earmark::AudioDevices::connect())
    for (const auto& d : devices->allDevices())
      if (d.uid == tone.name()) device = d.deviceID;
  ASSERT_NE(0xFFFFFFFFu, device);
  {
    DCAudioFileRecorder recorder;
    // The handler may be called from another thread, so the counter is atomic and the text sits
    // under a mutex. The count goes up last, after the detail is stored.
    std::atomic<int> ends{0};
    std::string endDetail;
    std::mutex endLock;
    recorder.endNotice().setHandler([&](const RecordingEnd& end) {
      std::lock_guard<std::mutex> hold(endLock);
      if (end.cause == RecordingEnd::Cause::WriteFailed) endDetail = end.detail;
      ++ends;
    });
    ASSERT_EQ(0, recorder.ConfigureRecorder(device, 0xFFFFFFFF, -1.0f, small, "full.wav", &format));
    ASSERT_EQ(0, recorder.Start());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!recorder.writeFailed() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(recorder.writeFailed());
    EXPECT_EQ(1, ends.load()) << "the owner is told at once, once";
    {
      std::lock_guard<std::mutex> hold(endLock);
      EXPECT_NE(std::string::npos, endDetail.find("full.wav")) << endDetail;
    }
    // The first Stop() hands over the write error and the second returns 0, so the failure is used
    // up by being reported.
    EXPECT_EQ(DCAudioFileRecorder::kWriteFailed, recorder.Stop());
    EXPECT_EQ(mounted ? ENOSPC : EFBIG, recorder.lastErrno());
    EXPECT_NE(std::string::npos, recorder.lastError().find("full.wav")) << recorder.lastError();
    EXPECT_EQ(0, recorder.Stop()) << "reported once";
  }
  // The limit applies to the whole process and is inherited by children, so it is lifted before
  // ffprobe runs.
  if (!mounted) setrlimit(RLIMIT_FSIZE, &before);
  const std::string file = small + "/full.wav";
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // find returns npos when there is no data chunk, which fails the bound as well; the tag has to
  // lie near the start.
  const size_t data = bytes.find("data");
  ASSERT_LT(data, 512u);
  uint32_t size = 0;
  // The 4 bytes after the tag are the chunk's size, little-endian in WAVE, so copying them
  // straight into an integer fits a little-endian host.
  std::memcpy(&size, bytes.data() + data + 4, 4);
  // The tag and the size field take 8 bytes. With the tag at offset 36, a file of 262144 bytes
  // would have to state 262100.
  EXPECT_EQ(bytes.size() - data - 8, size) << "the header counts the data written";
  EXPECT_GT(size, kCapacity / 2);
  const double seconds = std::atof(probe(file)["duration"].c_str());
  EXPECT_NEAR(seconds, double(size) / 96000, 0.05);
  if (mounted) umount2(small.c_str(), MNT_DETACH);
}

// The writer wakes when the device has delivered a stretch of audio, not on
// a short timer, and the file still gets every frame.
TEST(DCAudioFileRecorder, WriterWakesForAudioOnly) {
  if (!earmark::test::haveProgram("ffprobe")) GTEST_SKIP() << "no ffprobe";
  ToneDevice tone("earmark_writer_wake", "WriterWake", 700);
  ASSERT_TRUE(tone.ok());
  uint32_t device = 0xFFFFFFFF;
  if (auto devices = earmark::AudioDevices::connect())
    for (const auto& d : devices->allDevices())
      if (d.uid == tone.name()) device = d.deviceID;
  ASSERT_NE(0xFFFFFFFFu, device);
  AudioStreamBasicDescription format{48000, kAudioFormatLinearPCM, 0x4 | 0x8, 2, 1, 2, 1, 16, 0};
  const std::string folder = earmark::test::caseDir();
  DCAudioFileRecorder recorder;
  ASSERT_EQ(0, recorder.ConfigureRecorder(device, 0xFFFFFFFF, -1.0f, folder, "wake.wav", &format));
  ASSERT_EQ(0, recorder.Start());
  // Start-up has its own thread switches; half a second keeps them out of the count.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const long before = earmark::test::threadSwitches("earmark-writer");
  const auto from = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
  const double wakeUps = double(earmark::test::threadSwitches("earmark-writer") - before) / seconds;
  ASSERT_EQ(0, recorder.Stop());
  // 100 ms of audio per wake-up (10/s); a 10 ms cadence would be 100/s.
  EXPECT_LT(wakeUps, 25.0) << "writer wake-ups per second";
  EXPECT_GT(wakeUps, 2.0) << "the writer did not run while audio came";
  // Read after Stop(), when the recording is over, so the count and the file describe the same
  // audio.
  const double frames = double(recorder.capturedFrames());
  // 0.01 s is 480 frames at 48 kHz, a small part of one 100 ms stretch of 4800, so losing the last
  // stretch would show.
  EXPECT_NEAR(std::atof(probe(folder + "/wake.wav")["duration"].c_str()), frames / 48000, 0.01)
      << "the file holds every captured frame";
  EXPECT_EQ(0u, recorder.droppedFrames());
}

}  // namespace
}  // namespace shelltest
