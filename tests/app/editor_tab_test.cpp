// The Editor tab as a user drives it: the real controller under Qt's
// offscreen platform, the private audio server's null sink as the speaker,
// real files made with ffmpeg, and the real engine writing the edits.
#include "app_fixture.h"

#include "EditorState.h"
#include "MySlider.h"
#include "Panels.h"
#include "Tool.h"
#include "WaveformView.h"
#include "editor_fixtures.h"
#include "media_fixtures.h"
#include "test_env.h"
#include "ui_MainWindow.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTableWidget>

#include <chrono>
#include <filesystem>
#include <functional>

namespace shelltest {
namespace {

namespace fs = std::filesystem;
// Milliseconds in a second, so 6 * kS is a time of 6000 ms.
constexpr int64_t kS = 1000;

// Checks the condition first, then the deadline, then handles Qt events for up to 10 ms a turn, so
// slots and queued results run on the calling thread. Returns false on timeout. A condition that
// is constantly false turns it into a timed pause with the event loop alive, and the false result
// is then ignored.
bool runUntil(const std::function<bool()>& done, double seconds = 60) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// Starts a fresh controller for each test and drives it through its real widgets. Actions go in as
// clicks and edits; results are read back from the widgets, the editor state and the recorded
// alerts.
class EditorTab : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    control = start();
    ASSERT_TRUE(control);
    // Borrowed from the controller: the pointer is good only until control is reset. The struct is
    // const, but the widgets it points to can still be clicked and edited.
    ui = &control->ui();
  }
  void TearDown() override {
    // The answerer is set through a free function and outlives the controller, so it is cleared
    // here to keep one test's path out of the next. The controller goes before the base fixture is
    // torn down.
    earmark::setPanelAnswerer(nullptr);
    control.reset();
    ShellTest::TearDown();
  }
  EditorState& state() { return control->editor().editorState(); }
  // Opens through the browse button.
  void browse(const std::string& path) {
    // The path is captured by value because the answerer stays installed after this call returns,
    // until the next browse or TearDown replaces it.
    earmark::setPanelAnswerer(
        [path](const earmark::PanelRequest&) { return std::vector<std::string>{path}; });
    ui->m_edtBtnInput->click();
  }
  // Types a path into the input field and lets the typing pause pass.
  void type(const std::string& path) {
    ui->m_edtInput->setText(QString::fromStdString(path));
    // QLineEdit sends textEdited for user input but not for setText, so the signal is emitted by
    // hand. The 0.8 s of event handling that follows gives the delayed check time to run.
    emit ui->m_edtInput->textEdited(ui->m_edtInput->text());
    runUntil([] { return false; }, 0.8);
  }
  // A clip from marks at two slider values.
  void markClip(double startValue, double endValue) {
    // Slider values are percentages of the file: 10 and 50 in a 3 s file mark about 0.3 s to 1.5
    // s. The order matters, as each mark button reads the position set just before it and Trim
    // then adds the pair as a clip.
    ui->m_edtSlider->setDoubleValue(startValue);
    ui->m_edtCutStart->click();
    ui->m_edtSlider->setDoubleValue(endValue);
    ui->m_edtCutEnd->click();
    ui->m_edtTrim->click();
  }
  std::vector<std::string> alertTexts() const {
    std::vector<std::string> texts;
    for (const auto& a : alerts->shown()) texts.push_back(a.title + "|" + a.text);
    return texts;
  }
  // Both conditions are needed: after a cancel the table is enabled at once, while the run may
  // still be stopping. It is also true before a run has started, so call it after clicking Run.
  bool runEnded() {
    return state().run.state() == editRun::State::Idle && ui->m_edtTabView->isEnabled();
  }

  std::unique_ptr<MainControl> control;
  const Ui::MainWindow* ui = nullptr;
};

// A WAV is refused with an alert whether browsed or typed. A video raises an alert when browsed,
// but typing it is passed over silently, since a half-typed path must not interrupt the user.
TEST_F(EditorTab, FilesTheEditorRefuses) {
  const std::string wav = earmark::test::makeTone("in.wav", 2.0);
  const std::string video = earmark::test::makeMedia(
      "clip.mp4", {"-f", "lavfi", "-i", "testsrc=duration=2:size=160x120:rate=10", "-f", "lavfi",
                   "-i", "sine=duration=2", "-shortest"});
  const std::string mp3 = earmark::test::makeTone("ok.mp3", 3.0);
  ASSERT_FALSE(video.empty());
  browse(wav);
  ASSERT_EQ(alerts->shown().size(), 1u);
  EXPECT_EQ(alerts->shown()[0].text, "[" + wav + "] can't be edited.");
  type(wav);
  ASSERT_EQ(alerts->shown().size(), 2u);
  EXPECT_EQ(alerts->shown()[1].text, "[" + wav + "] can't be edited.");
  browse(video);
  ASSERT_EQ(alerts->shown().size(), 3u);
  EXPECT_EQ(alerts->shown()[2].text, "Invalid audio file.");
  EXPECT_FALSE(ui->m_edtCutStart->isEnabled());

  // A file is open with a clip: stray typing leaves both alone.
  browse(mp3);
  ASSERT_TRUE(ui->m_edtCutStart->isEnabled());
  markClip(10, 50);
  ASSERT_EQ(state().clips.clips().size(), 1u);
  // In turn a video, a path that does not exist, a device and a URL. The alert count must stay at
  // the three raised earlier, with the open file and its clip untouched.
  type(video);
  type(mp3 + "x");
  type("/dev/zero");
  type("http://example.org/a.mp3");
  EXPECT_EQ(alerts->shown().size(), 3u) << "a video or a non-file gives no alert when typed";
  EXPECT_EQ(state().clips.clips().size(), 1u);
  EXPECT_EQ(state().m_pVideoInfo->get_file_name(), mp3);
  EXPECT_TRUE(ui->m_edtCutStart->isEnabled());
}

TEST_F(EditorTab, ClipsEnteredInReverseOrderAreWrittenInTimeOrder) {
  const std::string input = edtest::makeSegments("tones.mp3", "-b:a 128k");
  type(input);  // a typed path opens the file
  ASSERT_TRUE(state().m_pVideoInfo);
  const int64_t duration = state().clips.m_edtDuration;
  ASSERT_NEAR(static_cast<double>(duration), 10000, 100);
  // Turns milliseconds into a slider percentage using the measured duration, as an MP3 is rarely
  // exactly 10 s long. With 10000 ms, 6000 ms gives 60.
  const auto value = [duration](int64_t ms) {
    return static_cast<double>(ms) * 100.0 / static_cast<double>(duration);
  };
  markClip(value(6 * kS), value(8 * kS));
  markClip(value(2 * kS), value(4 * kS));
  ASSERT_EQ(ui->m_edtTabView->rowCount(), 2);
  EXPECT_EQ(ui->m_edtTabView->item(1, 0)->text(), "2");
  const std::string out = earmark::test::caseDir() + "/out/joined.mp3";
  ui->m_edtOutput->setText(QString::fromStdString(out));
  ASSERT_TRUE(ui->m_edtRun->isEnabled());
  ui->m_edtRun->click();
  // The table is locked by the time the click returns, so clips cannot be edited under a running
  // job.
  EXPECT_FALSE(ui->m_edtTabView->isEnabled());
  ASSERT_TRUE(runUntil([&] { return !alerts->shown().empty(); }));
  EXPECT_EQ(alertTexts(), std::vector<std::string>{"Congratulations|The audio file was edited."});
  // The alert can show before the run is back to Idle, so the end is waited for separately before
  // the file and the progress widgets are checked.
  ASSERT_TRUE(runUntil([&] { return runEnded(); }));
  // Two clips of 2 s make 4 s. The 500 Hz tone comes from the clip at 2 to 4 s, marked second, and
  // 900 Hz from the one at 6 to 8 s. The measured windows stay 300 ms clear of the joint and the
  // ends, where the two tones could mix.
  EXPECT_NEAR(earmark::test::probeDuration(out), 4.0, 0.1);
  EXPECT_NEAR(edtest::toneFrequency(out, 300, 1700), 500, 15);
  EXPECT_NEAR(edtest::toneFrequency(out, 2300, 3700), 900, 15);
  EXPECT_EQ(ui->m_edtProgress->value(), 0);
  EXPECT_EQ(ui->m_edtPercent->text(), "");

  // The same output again: answering NO starts nothing.
  alerts->addAnswer(1);
  const auto before = fs::last_write_time(out);
  ui->m_edtRun->click();
  ASSERT_EQ(alerts->shown().size(), 2u);
  EXPECT_EQ(alerts->shown()[1].text, "The file already exists. Do you want to overwrite it?");
  EXPECT_EQ(state().run.state(), editRun::State::Idle);
  // An unchanged write time shows that the existing file was not reopened for writing.
  EXPECT_EQ(fs::last_write_time(out), before);
  // The output equal to the input is refused.
  ui->m_edtOutput->setText(QString::fromStdString(input));
  ui->m_edtRun->click();
  ASSERT_EQ(alerts->shown().size(), 3u);
  EXPECT_EQ(state().run.state(), editRun::State::Idle);
}

// Ten minutes of audio keep the engine busy long enough to be cancelled midway. The second half
// shows that a cancelled run leaves the controller able to complete another.
TEST_F(EditorTab, CancelOnFirstProgressThenTheNextRunSucceeds) {
  const std::string input = earmark::test::makeMedia(
      "long.mp3",
      {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=600", "-b:a", "128k"});
  browse(input);
  ASSERT_TRUE(state().m_pVideoInfo);
  markClip(0, 99);
  const std::string out = earmark::test::caseDir() + "/cut.mp3";
  ui->m_edtOutput->setText(QString::fromStdString(out));
  ui->m_edtRun->click();
  // Also stops waiting if the run ends early, so the next assertion can report that instead of a
  // timeout.
  ASSERT_TRUE(runUntil([&] { return !ui->m_edtPercent->text().isEmpty() || runEnded(); }));
  ASSERT_FALSE(runEnded()) << "the run ended before its first progress";
  ui->m_edtRun->click();  // cancel
  EXPECT_TRUE(ui->m_edtTabView->isEnabled()) << "the tab is given back at once";
  // The worker may already have finished by now, so the Stopping checks apply only if that state
  // is still seen.
  if (state().run.state() == editRun::State::Stopping) {
    EXPECT_FALSE(ui->m_edtRun->isEnabled()) << "Run shows that it is stopping";
    ui->m_edtRun->click();  // ignored
  }
  ASSERT_TRUE(runUntil([&] { return state().run.state() == editRun::State::Idle; }));
  // Leaves time for a late alert to arrive: a cancel must raise neither a success nor an error
  // message.
  runUntil([] { return false; }, 0.2);
  // The streamed message is evaluated only when the expectation fails, so front() is not reached
  // on an empty list.
  EXPECT_TRUE(alerts->shown().empty()) << alertTexts().front();
  const double cut = earmark::test::probeDuration(out);
  // A cancelled run leaves a playable partial file. The full clip would be 99% of 600 s, or 594 s,
  // so a length under 590 s proves the run was cut short.
  EXPECT_GT(cut, 0.0);
  EXPECT_LT(cut, 590.0);
  EXPECT_TRUE(ui->m_edtRun->isEnabled());

  // With the partial file gone, the next run starts without the overwrite question.
  fs::remove(out);
  ui->m_edtTabView->clearSelection();
  // click() does nothing on a disabled button, so Delete is enabled explicitly before the row is
  // selected and removed.
  ui->m_edtDelClip->setEnabled(true);
  ui->m_edtTabView->selectRow(0);
  ui->m_edtDelClip->click();
  // Half a percent of 600 s is a 3 s clip, from 60 s to 63 s. The output path is still the one set
  // earlier.
  markClip(10, 10.5);
  ui->m_edtRun->click();
  ASSERT_TRUE(runUntil([&] { return !alerts->shown().empty(); }, 120));
  EXPECT_EQ(alertTexts(), std::vector<std::string>{"Congratulations|The audio file was edited."});
}

TEST_F(EditorTab, AFailedRunRestoresTheTabWithOneErrorAlert) {
  const std::string input = earmark::test::makeTone("gone.mp3", 4.0);
  browse(input);
  markClip(10, 60);
  ui->m_edtOutput->setText(QString::fromStdString(earmark::test::caseDir() + "/never.mp3"));
  fs::remove(input);  // the engine cannot read the clips any more
  ui->m_edtRun->click();
  ASSERT_TRUE(runUntil([&] { return runEnded(); }));
  // Waits a little longer so that a second alert for the same failure would be counted.
  runUntil([] { return false; }, 0.2);
  ASSERT_EQ(alerts->shown().size(), 1u) << alertTexts().back();
  EXPECT_EQ(alerts->shown()[0].title, "Error");
  EXPECT_FALSE(alerts->shown()[0].text.empty());
  EXPECT_TRUE(ui->m_edtRun->isEnabled());
  EXPECT_TRUE(ui->m_edtCutStart->isEnabled());
  EXPECT_EQ(ui->m_edtProgress->value(), 0);
}

// The status values seen here are 1 after opening, 2 while playing, 4 when paused and 5 when
// stopped or at the end; clip playback uses 3.
TEST_F(EditorTab, PlayMovesThePositionAndTheEndIsReached) {
  const std::string input = earmark::test::makeTone("short.mp3", 2.5);
  browse(input);
  ASSERT_TRUE(control->editor().currentPlayingMovie()) << "the file plays on the test server";
  EXPECT_EQ(state().m_playerStatus, 1);
  ui->m_edtPlay->click();
  EXPECT_EQ(state().m_playerStatus, 2);
  EXPECT_FALSE(ui->m_edtPlay->isEnabled());
  ASSERT_TRUE(runUntil([&] { return ui->m_edtSlider->doubleValue() > 10; }, 10));
  // The first 12 characters are the current position; the total length follows after a slash.
  EXPECT_NE(ui->m_edtShowTime->text().left(12), "00:00:00.000");
  // A mark taken while playing is the player's audible position.
  ui->m_edtCutStart->click();
  const int64_t heard = control->editor().currentPlayingMovie()->currentTime().milliseconds();
  // Playback goes on between taking the mark and reading the player, hence the 50 ms allowance.
  EXPECT_NEAR(static_cast<double>(state().clips.m_iStart), static_cast<double>(heard), 50);
  ASSERT_TRUE(runUntil([&] { return state().m_playerStatus == 5; }, 10));
  EXPECT_TRUE(ui->m_edtPlay->isEnabled());
  EXPECT_FALSE(ui->m_edtStop->isEnabled());
  EXPECT_EQ(ui->m_edtSlider->doubleValue(), 0);
  // Pause keeps the place; Stop goes back to the start.
  ui->m_edtPlay->click();
  ASSERT_TRUE(runUntil(
      [&] { return control->editor().currentPlayingMovie()->currentTime().milliseconds() > 300; },
      10));
  ui->m_edtPause->click();
  EXPECT_EQ(state().m_playerStatus, 4);
  EXPECT_GT(control->editor().currentPlayingMovie()->currentTime().milliseconds(), 300);
  ui->m_edtStop->click();
  EXPECT_EQ(control->editor().currentPlayingMovie()->currentTime().milliseconds(), 0);
  EXPECT_EQ(state().m_playerStatus, 5);
}

// Clips play in table order, not time order: the first row is at 3000 to 3600 ms and the second at
// 0 to 600 ms. A written file, by contrast, is sorted by time.
TEST_F(EditorTab, PlayingMarkedClipsFollowsTheTable) {
  const std::string input = earmark::test::makeTone("tone.mp3", 6.0);
  browse(input);
  ASSERT_TRUE(control->editor().currentPlayingMovie());
  const double d = static_cast<double>(state().clips.m_edtDuration);
  markClip(3000 * 100 / d, 3600 * 100 / d);
  markClip(0, 600 * 100 / d);
  ui->m_edtPlayClip->click();
  EXPECT_EQ(state().m_playerStatus, 3);
  EXPECT_EQ(state().clips.m_iPlayingClip, 0);
  ASSERT_TRUE(runUntil([&] { return state().clips.m_iPlayingClip == 1; }, 10));
  ASSERT_TRUE(runUntil([&] { return control->editor().currentPlayingMovie()->rate() == 0; }, 10));
  const int64_t stoppedAt = control->editor().currentPlayingMovie()->currentTime().milliseconds();
  // The display ticks every 0.197 s: it stops at the first tick past the end.
  EXPECT_GE(stoppedAt, 600);
  EXPECT_LT(stoppedAt, 1400);
}

TEST_F(EditorTab, WaveformShowsTheToneAndNotTheSilences) {
  // A long file first: its late results must not reach the view.
  const std::string longFile = earmark::test::makeMedia(
      "long.mp3", {"-f", "lavfi", "-i", "sine=frequency=440:duration=240", "-b:a", "64k"});
  const std::string gap = earmark::test::makeMedia(
      "gap.mp3",
      {"-f", "lavfi", "-i", "aevalsrc=if(between(t\\,1\\,2)\\,0.8*sin(2*PI*440*t)\\,0):s=44100:d=3",
       "-b:a", "128k"});
  // The second file is opened straight away, while the scan of the 240 s file can still be
  // running.
  browse(longFile);
  browse(gap);
  WaveformView* view = ui->m_edtPlayer;
  view->resize(300, 80);
  ASSERT_TRUE(runUntil([&] { return view->filledBins() == 2000; }, 20));
  // Gives leftover results of the first file time to arrive before the columns are read.
  runUntil([] { return false; }, 0.3);
  // The view is 300 pixels wide for 3 s, so a column covers 10 ms and the tone from 1 s to 2 s
  // fills columns 100 to 200. The loops stay 10 columns clear of those edges, where sound and
  // silence may share a column.
  for (int x = 5; x < 90; ++x) EXPECT_LT(view->columnPeak(x), 0.02f) << x;
  for (int x = 110; x < 190; ++x) EXPECT_GT(view->columnPeak(x), 0.5f) << x;
  for (int x = 210; x < 295; ++x) EXPECT_LT(view->columnPeak(x), 0.02f) << x;
  // A click on it sets the position.
  view->positionClicked(0.5);
  EXPECT_NEAR(ui->m_edtSlider->doubleValue(), 50, 0.01);
  EXPECT_NEAR(
      static_cast<double>(control->editor().currentPlayingMovie()->currentTime().milliseconds()),
      static_cast<double>(control->editor().currentPlayingMovie()->duration().milliseconds()) / 2,
      30);
}

TEST_F(EditorTab, ACutShortMp3ShowsTheLengthItHoldsOnceScanned) {
  // 20 s of MP3 whose header tells 20 s, cut to its first 30 KB (about 1.9 s).
  const std::string input = earmark::test::makeMedia(
      "cut.mp3",
      {"-f", "lavfi", "-i", "aevalsrc=0.5*sin(2*PI*440*t):s=44100:d=20", "-b:a", "128k"});
  ASSERT_FALSE(input.empty());
  // At 128 kbit/s a second takes 16000 bytes, so 30000 bytes hold about 1.875 s, which the bounds
  // of 1500 and 2200 ms below enclose.
  fs::resize_file(input, 30000);
  browse(input);
  // Fetched before the scan and used after it, so the test relies on the scan correcting this same
  // movie's duration rather than opening a new one.
  earmark::Movie* movie = control->editor().currentPlayingMovie();
  ASSERT_TRUE(movie);
  ASSERT_TRUE(runUntil([&] { return ui->m_edtPlayer->filledBins() == 2000; }, 20));
  runUntil([] { return false; }, 0.2);
  const int64_t length = state().clips.m_edtDuration;
  EXPECT_GT(length, 1500);
  EXPECT_LT(length, 2200);
  EXPECT_EQ(ui->m_edtShowTime->text().toStdString(), "00:00:00.000/" + Tool::timeToStr(length));
  EXPECT_EQ(movie->duration().milliseconds(), length);
  // The slider's range is the decoded length.
  MySlider* slider = ui->m_edtSlider;
  slider->setDoubleValue(50);
  slider->adjustMovieTime();
  // (The slider's movie time steps in hundredths of the duration.)
  EXPECT_NEAR(static_cast<double>(movie->currentTime().milliseconds()), length / 2.0,
              length / 100.0);
  EXPECT_EQ(ui->m_edtShowTime->text().toStdString(),
            Tool::timeToStr(length / 2) + "/" + Tool::timeToStr(length));
  // The player ends there.
  ui->m_edtPlay->click();
  ASSERT_TRUE(runUntil([&] { return state().m_playerStatus == 5; }, 5));
  EXPECT_NEAR(static_cast<double>(movie->duration().milliseconds()), length, 30);
}

// The clip runs from 2 s to 4 s of a 20 s file. Moving its start to 10 minutes keeps the row but
// marks the start invalid with -1, hides the left arrow and blanks column 3. A run needs a valid
// clip, so a table with just this row is refused.
TEST_F(EditorTab, TableEditsFollowTheRules) {
  const std::string input = earmark::test::makeTone("tone.mp3", 20.0);
  browse(input);
  markClip(10, 20);
  ui->m_edtTabView->selectRow(0);
  EXPECT_TRUE(ui->m_edtDelClip->isEnabled());
  ui->m_edtTabView->item(0, 1)->setText("00:10:00.000");  // beyond the file
  runUntil([] { return false; }, 0.1);
  ASSERT_EQ(state().clips.clips().size(), 1u);
  EXPECT_EQ(state().clips.clips()[0].m_iStart(), -1);
  EXPECT_FALSE(ui->m_edtSlider->cell().arrowShown(ui->m_edtSlider->cell().leftArrow()));
  EXPECT_EQ(ui->m_edtTabView->item(0, 3)->text(), "");
  // With no valid clip the run is refused.
  ui->m_edtOutput->setText(QString::fromStdString(earmark::test::caseDir() + "/x.mp3"));
  ui->m_edtRun->click();
  ASSERT_EQ(alerts->shown().size(), 1u);
  EXPECT_EQ(alerts->shown()[0].text, "No valid clips found.");
}

// Destroying the controller in the middle of a run must stop the worker and return within 5 s, not
// wait for the rest of a clip of about 178 s. After the reset, ui points to a destroyed window and
// must not be used; the second reset in TearDown has no effect.
TEST_F(EditorTab, QuitDuringARunStopsAndJoinsTheWorker) {
  const std::string input = earmark::test::makeMedia(
      "long.mp3", {"-f", "lavfi", "-i", "sine=frequency=440:duration=180", "-b:a", "128k"});
  browse(input);
  markClip(0, 99);
  ui->m_edtOutput->setText(QString::fromStdString(earmark::test::caseDir() + "/q.mp3"));
  ui->m_edtRun->click();
  ASSERT_TRUE(runUntil([&] { return !ui->m_edtPercent->text().isEmpty(); }));
  const auto t0 = std::chrono::steady_clock::now();
  control.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
}

// A fraction v sits at 10.5 + v * 279 on a 300 wide track, which leaves a 10.5 margin at both ends
// for the arrows.
TEST(ClipSlider, Geometry) {
  MySliderCell cell;
  cell.setTrackWidth(300);
  cell.setStartPoint(0);
  EXPECT_FLOAT_EQ(cell.leftArrow(), 10.5f);
  cell.setStartPoint(1);
  EXPECT_FLOAT_EQ(cell.leftArrow(), 289.5f);
  // Values outside 0 to 1 hide the arrow. NaN needs its own case because its ordered comparisons
  // are all false, so a check written as "below or above the range" would let it through.
  for (float hidden : {1.5f, -0.1f, std::nanf("")}) {
    cell.setEndPoint(hidden);
    EXPECT_FALSE(cell.arrowShown(cell.rightArrow())) << hidden;
  }
  // Only the first pair gives a bar: an empty clip (0.7 to 0.7) and a reversed one (0.9 to 0.8)
  // are skipped. It starts at 10.5 + 0.25 * 279 = 80.25 and is 0.25 * 279 = 69.75 wide. In a
  // height of 21 a bar 6 high is centred at (21 - 6) / 2 = 7.5.
  cell.updateCellDic({{0.25f, 0.5f}, {0.7f, 0.7f}, {0.9f, 0.8f}});
  const std::vector<QRectF> bars = cell.selectionRects(21);
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_FLOAT_EQ(static_cast<float>(bars[0].x()), 80.25f);
  EXPECT_FLOAT_EQ(static_cast<float>(bars[0].width()), 69.75f);
  EXPECT_FLOAT_EQ(static_cast<float>(bars[0].y()), 7.5f);
  EXPECT_FLOAT_EQ(static_cast<float>(bars[0].height()), 6.0f);
  const QPolygonF arrow = cell.arrowPath(100);
  ASSERT_EQ(arrow.size(), 6);
  EXPECT_EQ(arrow[1], QPointF(100, 10.5));
  EXPECT_NEAR(arrow.boundingRect().width(), 10.5, 1e-6);
}

TEST_F(EditorTab, MovingTheSliderMovesThePlayerAndTheText) {
  const std::string input = earmark::test::makeTone("tone.mp3", 8.0);
  browse(input);
  earmark::Movie* movie = control->editor().currentPlayingMovie();
  ASSERT_TRUE(movie);
  MySlider* slider = ui->m_edtSlider;
  // The two lengths differ on purpose to show which one feeds what. The seek uses the movie time:
  // half of 6001 is 3000.5, expected as 3000. The text uses the duration: half of 200000 ms is 1
  // min 40 s.
  slider->setupTime(earmark::MovieTime{6001, 1000, 0});
  slider->setupDuration(200000);
  slider->setDoubleValue(50);
  slider->adjustMovieTime();
  EXPECT_EQ(movie->currentTime().timeValue, 3000);
  EXPECT_EQ(ui->m_edtShowTime->text(), "00:01:40.000/00:03:20.000");
  slider->setDoubleValue(33.3);
  EXPECT_NEAR(slider->doubleValue(), 33.3, 1e-9) << "the value is a double, not an integer";
}

}  // namespace
}  // namespace shelltest
