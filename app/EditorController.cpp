// EditorController: the editor tab. The rules live in editor/ (clips and
// marks, output paths, the run, the waveform); this file keeps the controls
// in step with them and hands worker results to the main thread.
#include "EditorController.h"

#include "Alert.h"
#include "ControlEnable.h"
#include "EditorState.h"
#include "Images.h"
#include "MessageText.h"
#include "MyButton.h"
#include "MyProfile.h"
#include "MySlider.h"
#include "Panels.h"
#include "Tool.h"
#include "WaveformView.h"
#include "Workspace.h"
#include "editDescription.h"
#include "editFormat.h"
#include "editInput.h"
#include "editOutput.h"
#include "ui_MainWindow.h"

#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTableWidget>
#include <QWidget>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>

namespace {

// Typing restarts a single-shot timer of this length, so a path is probed once the user pauses and
// not at each keystroke.
constexpr int kTypingPauseMs = 300;
constexpr size_t kWaveformBins = 2000;
constexpr auto kQuitJoinLimit = std::chrono::seconds(5);

// The values are the table's column numbers; reloadClipTable walks them from 0 to 3, so the order
// here is the order on screen.
enum ClipColumn { kIndexColumn, kStartColumn, kEndColumn, kIntervalColumn };

editorClips::Column columnOf(int column) {
  switch (column) {
    case kIndexColumn:
      return editorClips::Column::Index;
    case kStartColumn:
      return editorClips::Column::Start;
    case kEndColumn:
      return editorClips::Column::End;
    case kIntervalColumn:
      return editorClips::Column::Interval;
    default:
      return editorClips::Column::Other;
  }
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The key doubles as the default text, so a missing translation shows the key itself.
std::string text(const char* key) { return Tool::getString(key, key, "status"); }

void alert(const std::string& title, const std::string& message) {
  earmark::showAlert(title, message, buttonTitles({"OK"}));
}

// Remembered editor folders that are missing or gone fall back to the
// default output folder of application recording (the music folder).
void defaultEditorFolder(const char* key) {
  // The value goes into the store without being saved; initEditAudioTable saves once after both
  // folders. The error_code form of exists keeps an unreadable path from throwing.
  MyProfile& store = MyProfile::shareInstance();
  const std::string folder = store.findValue(key).toString();
  std::error_code ec;
  if (folder.empty() || !std::filesystem::exists(folder, ec))
    store.addParam(key, PlistValue(Tool::musicDefaultPath()));
}

void rememberFolder(const char* key, const std::string& path) {
  const std::string folder = editOutput::folderOf(path);
  // A path without a folder part leaves the remembered folder as it was.
  if (folder.empty()) return;
  MyProfile& store = MyProfile::shareInstance();
  store.addParam(key, PlistValue(folder));
  store.saveProfile();
}

// The folder is checked again at each use, because it can disappear while the program runs.
std::string rememberedFolder(const char* key) {
  const std::string folder = MyProfile::shareInstance().findValue(key).toString();
  std::error_code ec;
  return !folder.empty() && std::filesystem::is_directory(folder, ec) ? folder
                                                                      : Tool::musicDefaultPath();
}

// A probe of `path` when it is a local regular file holding audio and no video.
std::unique_ptr<VideoInfo> isValidAuidoFile(const std::string& path) {
  // The cheap tests come first: a URL or a missing file is turned away before the probe opens
  // anything. stat follows links, so a link to a regular file passes. This also runs on the probe
  // thread and therefore touches no controller state.
  struct stat st {};
  if (path.empty() || path.find("://") != std::string::npos || ::stat(path.c_str(), &st) != 0 ||
      !S_ISREG(st.st_mode))
    return nullptr;
  auto probe = std::make_unique<VideoInfo>(path.c_str());
  if (!probe->is_valid_file() || probe->has_video_stream() || !probe->has_audio_stream())
    return nullptr;
  return probe;
}

}  // namespace

// ---- Start-up and shut-down -------------------------------------------------

void EditRunListener::setProgress(int percent) { m_owner->setProgress(percent); }
void EditRunListener::RunError(const std::string& text) { m_owner->RunError(text); }
void EditRunListener::postRun(const editRunEnd& end) { m_owner->postRun(end); }

EditorController::EditorController() = default;

EditorController::~EditorController() = default;

// Builds the editor's state, connects the controls and ends in the "no file" look. m_edt must
// exist before the handlers and the calls at the end, because most of them read it without a
// check.
void EditorController::initEditAudioTable() {
  defaultEditorFolder("InputFolder");
  defaultEditorFolder("OutputFolder");
  MyProfile::shareInstance().saveProfile();
  m_edt = std::make_unique<EditorState>(this, [this](std::function<void()> f) {
    // Dropped by Qt once the controller is gone.
    QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
  });
  EditorState& e = *m_edt;
  e.m_mulsrcXml = Tool::appSupportPath() + "/my.xml";
  e.m_bSucceedTrim = true;
  Ui::MainWindow& ui = *m_ui;

  // The slider gets a function and not a pointer, because each opened file replaces the movie.
  ui.m_edtSlider->awakeFromNib([this]() { return currentPlayingMovie(); });
  ui.m_edtSlider->setupControl(ui.m_edtShowTime);
  ui.m_edtTabView->setColumnCount(4);
  // These triggers cover the whole table; the item flags set in reloadClipTable limit editing to
  // the start and end columns.
  ui.m_edtTabView->setEditTriggers(QAbstractItemView::DoubleClicked |
                                   QAbstractItemView::EditKeyPressed |
                                   QAbstractItemView::AnyKeyPressed);
  ui.m_edtTabView->setSelectionMode(QAbstractItemView::ExtendedSelection);

  connect(ui.m_edtBtnInput, &QAbstractButton::clicked, this, &EditorController::edtBtnClickInput);
  connect(ui.m_edtBtnSave, &QAbstractButton::clicked, this, &EditorController::edtSaveOut);
  connect(ui.m_edtBtnOpen, &QAbstractButton::clicked, this, &EditorController::edtOpenOut);
  connect(ui.m_edtPlay, &QAbstractButton::clicked, this, &EditorController::edtPlay);
  connect(ui.m_edtPause, &QAbstractButton::clicked, this, &EditorController::edtPause);
  connect(ui.m_edtStop, &QAbstractButton::clicked, this, &EditorController::edtStop);
  connect(ui.m_edtPlayClip, &QAbstractButton::clicked, this, &EditorController::edtPlayClip);
  connect(ui.m_edtCutStart, &QAbstractButton::clicked, this, &EditorController::edtStart);
  connect(ui.m_edtCutEnd, &QAbstractButton::clicked, this, &EditorController::edtEnd);
  connect(ui.m_edtTrim, &QAbstractButton::clicked, this, &EditorController::edtTrimClip);
  connect(ui.m_edtDelClip, &QAbstractButton::clicked, this, &EditorController::edtDel);
  connect(ui.m_edtAddClip, &QAbstractButton::clicked, this, &EditorController::edtAdd);
  connect(ui.m_edtRun, &QAbstractButton::clicked, this, &EditorController::edtRun);
  // textEdited reports typing but not setText, so the path that openProbedFile writes here does
  // not start another probe.
  connect(ui.m_edtInput, &QLineEdit::textEdited, this, &EditorController::controlTextDidChange);
  // Reached by edits in the table; reloadClipTable blocks the table's signals while it fills the
  // cells. The clips apply the new text first, then the slider's marks follow from the result.
  connect(ui.m_edtTabView, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (!m_edt || !item) return;
    const bool cut = m_edt->clips.setEditObjectValue(item->text().toStdString(),
                                                     columnOf(item->column()), item->row());
    EditorState& s = *m_edt;
    MySlider* slider = m_ui->m_edtSlider;
    const auto d = static_cast<float>(s.clips.m_edtDuration);
    // A negative mark is unset. The slider wants fractions of the length: a start at 15000 ms in a
    // 60000 ms file becomes 0.25. A length of 0 skips the division.
    if (s.clips.m_iStart < 0)
      slider->removeStartPt();
    else if (d > 0)
      slider->setStartPt(static_cast<float>(s.clips.m_iStart) / d);
    if (s.clips.m_iEnd < 0)
      slider->removeEndPt();
    else if (d > 0)
      slider->setEndPt(static_cast<float>(s.clips.m_iEnd) / d);
    // The table is rebuilt once its editor has let go of the item.
    QMetaObject::invokeMethod(
        this,
        [this, cut] {
          if (!m_edt) return;
          if (cut) sliderCut(-2);
          dicSelections();
          reloadClipTable();
        },
        Qt::QueuedConnection);
  });
  connect(ui.m_edtTabView, &QTableWidget::itemSelectionChanged, this,
          &EditorController::tableViewSelectionDidChange);
  // The slider counts from 0 to 100 and the waveform from 0 to 1, hence the factor of 100 here and
  // in the handler below.
  connect(ui.m_edtSlider, &MySlider::positionChosen, this,
          [this](double v) { m_ui->m_edtPlayer->setPosition(v / 100.0); });
  connect(ui.m_edtPlayer, &WaveformView::positionClicked, this, [this](double f) {
    MySlider* slider = m_ui->m_edtSlider;
    // The slider is disabled without a valid file and during a run, and clicks in the waveform are
    // ignored with it.
    if (!slider->isEnabled()) return;
    slider->setDoubleValue(f * 100.0);
    slider->adjustMovieTime();
  });

  e.typingTimer = new QTimer(this);
  e.typingTimer->setSingleShot(true);
  e.typingTimer->setInterval(kTypingPauseMs);
  connect(e.typingTimer, &QTimer::timeout, this, &EditorController::probeTypedPath);

  e.m_playerStatus = 0;
  // Sets the controls for an empty editor; it reads m_edt and must follow its creation.
  inputValidFile(false);
  ui.m_edtProgress->setRange(0, 100);
  ui.m_edtProgress->setValue(0);
  showRunState();
}

// Shuts down in order: the timers that could start new work, the waveform scan, the probe thread,
// the player and last the edit itself, which gets a limited time to stop. It returns at once if
// the editor was never set up.
void EditorController::clearAudioTable() {
  if (!m_edt) return;
  EditorState& e = *m_edt;
  uninstallEditTimer();
  if (e.typingTimer) e.typingTimer->stop();
  e.waveform.stop();
  // Destroying a joinable std::thread terminates the program, so the last probe is waited for.
  if (e.probeThread.joinable()) e.probeThread.join();
  e.movie.reset();
  if (e.run.workerAlive() && !e.run.stopAndJoin(kQuitJoinLimit)) {
    // The engine did not stop in time: a joinable thread cannot be destroyed,
    // so the settings are saved and the process ends here.
    std::fprintf(stderr, "The edit did not stop within %lld s; ending.\n",
                 static_cast<long long>(kQuitJoinLimit.count()));
    MyProfile::shareInstance().saveProfile();
    // _exit runs no destructors and flushes no streams, so buffered output is written here first.
    std::fflush(nullptr);
    _exit(0);
  }
  e.run.detach();
  e.m_pVideoInfo.reset();
  if (e.m_file) {
    std::fclose(e.m_file);
    e.m_file = nullptr;
  }
}

// ---- Opening a file -----------------------------------------------------------

void EditorController::edtBtnClickInput() {
  earmark::PanelRequest request;
  request.kind = earmark::PanelKind::Open;
  request.directory = rememberedFolder("InputFolder");
  request.chooseFiles = true;
  request.chooseDirectories = false;
  request.createDirectories = false;
  request.multiple = false;
  const std::vector<std::string> chosen = earmark::runOpenPanel(request);
  // Passing false for manual makes an unsuitable file raise an alert; a cancelled panel gives an
  // empty list and changes nothing.
  if (!chosen.empty()) updateInputFile(chosen.front(), false);
}

void EditorController::controlTextDidChange() {
  // start() on a running timer begins its interval again, which is how further typing puts the
  // probe off.
  if (m_edt) m_edt->typingTimer->start();
}

// Probes the typed path on a thread of its own and posts the answer to typedPathProbed, so a slow
// probe does not hold up the window.
void EditorController::probeTypedPath() {
  EditorState& e = *m_edt;
  const std::string path = m_ui->m_edtInput->text().toStdString();
  // Raised for an empty text too, so that a probe still under way for the earlier text is dropped
  // when it answers.
  const uint64_t generation = ++e.probeGeneration;
  if (path.empty()) return;
  // Assigning to a joinable std::thread terminates the program, so the earlier probe is joined
  // first. This also keeps the number of probe threads at one.
  if (e.probeThread.joinable()) e.probeThread.join();
  e.probeThread = std::thread([this, generation, path] {
    // A lambda that holds a unique_ptr cannot be copied. The shared box makes the posted call
    // copyable and frees the probe if the call is dropped.
    auto box = std::make_shared<std::unique_ptr<VideoInfo>>(isValidAuidoFile(path));
    QMetaObject::invokeMethod(
        this, [this, generation, path, box] { typedPathProbed(generation, path, std::move(*box)); },
        Qt::QueuedConnection);
  });
}

void EditorController::typedPathProbed(uint64_t generation, const std::string& path,
                                       std::unique_ptr<VideoInfo> probe) {
  EditorState& e = *m_edt;
  // A later keystroke or another file made this answer stale.
  if (generation != e.probeGeneration || m_ui->m_edtInput->text().toStdString() != path) return;
  // The same file is already loaded; opening it again would throw away its clips and marks.
  if (e.m_pVideoInfo && e.m_pVideoInfo->get_file_name() == path) return;
  openProbedFile(path, std::move(probe), true);
}

bool EditorController::updateInputFile(const std::string& path, bool manual) {
  if (path.empty() || !m_edt) return false;
  return openProbedFile(path, isValidAuidoFile(path), manual);
}

// Returns an empty string on success and otherwise the reason as text for the caller. A run that
// is active or still stopping blocks the open, because opening replaces the probe and the clips.
std::string EditorController::openFromOutside(const std::string& absolutePath) {
  if (!m_edt) return "Earmark is not ready to open files yet";
  if (m_edt->run.state() != editRun::State::Idle)
    return "Earmark is writing an edit; open the file once it is done";
  editInput::Checked checked = editInput::check(absolutePath);
  if (checked.verdict != editInput::Verdict::Ok)
    return editInput::message(checked.verdict, absolutePath);
  // Checked as the open checks it: nothing below alerts.
  return openProbedFile(absolutePath, std::move(checked.probe), false)
             ? std::string()
             : absolutePath + ": not opened";
}

// The common end of the three ways to open a file. The checks come before the first change, so a
// refused file leaves the loaded one in place. After that the player, clips, output path and
// waveform are replaced together.
bool EditorController::openProbedFile(const std::string& path, std::unique_ptr<VideoInfo> probe,
                                      bool manual) {
  EditorState& e = *m_edt;
  if (!probe) {
    // A typed text that is not an audio file leaves the loaded file alone.
    if (!manual) alert("", text("Invalid Audio File"));
    return false;
  }
  const std::string ext = editOutput::extensionOf(path);
  // An empty format name means the editor cannot write this kind of file. This alert also appears
  // for typed paths, unlike the one above.
  if (e.m_myAudioType.format(probe->get_format().c_str(), ext.c_str()).empty()) {
    alert("", formatWithText(text("[%@] can't be edited"), path));
    return false;
  }
  Ui::MainWindow& ui = *m_ui;
  // The display timer goes before the movie it reads.
  uninstallEditTimer();
  e.movie.reset();
  if (e.m_file) std::fclose(e.m_file);
  e.m_file = nullptr;
  e.m_pVideoInfo = std::move(probe);
  rememberFolder("InputFolder", path);
  ui.m_edtInput->setText(qs(path));

  // A file that cannot be played can still be edited: movie stays null, the player gets status 0,
  // and the clips are told that there is no playback.
  std::string error;
  e.movie = earmark::Movie::movieWithFile(
      path,
      [this](std::function<void()> f) {
        QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
      },
      {[this] { movieTimeDidChange(); },
       [this](const std::string& reason) { moviePlaybackFailed(reason); },
       [this] { moviePlayableAgain(); }},
      &error);
  const bool playable = e.movie != nullptr;
  if (!playable) std::fprintf(stderr, "The file cannot be played: %s\n", error.c_str());
  const earmark::MovieTime qtDuration = playable ? e.movie->duration() : earmark::MovieTime{};
  if (playable) ui.m_edtSlider->setupTime(qtDuration);
  // The probe's duration is divided by 1000 to get milliseconds: 61500000 becomes 61500, or 61.5
  // seconds.
  const int64_t durationMs = e.m_pVideoInfo->get_duration() / 1000;
  ui.m_edtSlider->setupDuration(durationMs);
  // The clips need the new length before inputValidFile, which resets them again with the length
  // they hold.
  e.clips.reset(durationMs, playable, qtDuration);
  updateEditPlayer(playable ? 1 : 0);
  // Kept open until another file is opened or clearAudioTable closes it.
  e.m_file = std::fopen(path.c_str(), "rb");

  ui.m_edtOutput->setText(qs(editOutput::defaultOutputPath(rememberedFolder("OutputFolder"), path,
                                                           Tool::dateStr(std::time(nullptr)))));
  // Must be set before inputValidFile, which shows it behind the slash of the time display.
  e.m_strDuration = Tool::timeToStr(durationMs);
  inputValidFile(true);

  // The waveform of this file replaces whatever was being computed.
  ui.m_edtPlayer->clear();
  ui.m_edtPlayer->setPosition(0);
  // The callback posts its peaks to the main thread together with their generation, by which
  // waveformArrived recognises results of an earlier file.
  e.waveform.start(path, kWaveformBins, durationMs,
                   [this](uint64_t generation, const waveformPeaks& peaks) {
                     QMetaObject::invokeMethod(
                         this, [this, generation, peaks] { waveformArrived(generation, peaks); },
                         Qt::QueuedConnection);
                   });
  return true;
}

// Takes partial and complete results of the scan. A complete one may also correct the length,
// which then has to change in the movie, the clips, the slider and the time text alike, or their
// positions would no longer agree.
void EditorController::waveformArrived(uint64_t generation, waveformPeaks peaks) {
  if (!m_edt || generation != m_edt->waveform.generation()) return;  // an earlier file's
  EditorState& e = *m_edt;
  // The scan decoded the whole file: its length is what it holds.
  if (peaks.complete && waveformDurationDiffers(e.clips.m_edtDuration, peaks.durationMs)) {
    const auto length = earmark::MovieTime::fromMilliseconds(peaks.durationMs);
    if (e.movie) e.movie->setDuration(length);
    e.clips.setDuration(peaks.durationMs, e.clips.m_bMoviePlay ? length : earmark::MovieTime{});
    e.m_strDuration = Tool::timeToStr(peaks.durationMs);
    m_ui->m_edtSlider->setupDuration(peaks.durationMs);
    if (e.clips.m_bMoviePlay) m_ui->m_edtSlider->setupTime(length);
    const earmark::Movie* movie = currentPlayingMovie();
    showTime(movie ? movie->currentTime().milliseconds() : 0);
  }
  // The peaks are moved out last, after their length has been read. The filled count lets a scan
  // that is still going on be drawn as far as it has got.
  m_ui->m_edtPlayer->setPeaks(std::move(peaks.peaks), peaks.filled);
}

// Brings the tab to one of two starting points: a file just opened, or none. Either way clips,
// marks and progress are cleared, and the buttons that need a clip or a playing movie stay off
// until later steps enable them.
void EditorController::inputValidFile(bool valid) {
  EditorState& e = *m_edt;
  Ui::MainWindow& ui = *m_ui;
  if (!valid) ui.m_edtOutput->clear();
  for (QWidget* control :
       {static_cast<QWidget*>(ui.m_edtOutput), static_cast<QWidget*>(ui.m_edtBtnOpen),
        static_cast<QWidget*>(ui.m_edtBtnSave), static_cast<QWidget*>(ui.m_edtSlider),
        static_cast<QWidget*>(ui.m_edtCutStart), static_cast<QWidget*>(ui.m_edtCutEnd),
        static_cast<QWidget*>(ui.m_edtPlayer)})
    setCtlEnable(control, valid);
  ui.m_edtSlider->setDoubleValue(0);
  if (valid)
    ui.m_edtShowTime->setText(qs(Tool::timeToStr(0) + "/" + e.m_strDuration));
  else
    ui.m_edtShowTime->clear();
  ui.m_edtSlider->removeStartPt();
  ui.m_edtSlider->removeEndPt();
  // Play also needs a movie; a file that can be edited but not played leaves it off.
  setCtlEnable(ui.m_edtPlay, e.clips.m_bMoviePlay && valid);
  for (QWidget* control : {ui.m_edtPause, ui.m_edtStop, ui.m_edtPlayClip, ui.m_edtTrim,
                           ui.m_edtDelClip, ui.m_edtAddClip, ui.m_edtRun})
    setCtlEnable(control, false);
  // Read before the reset below empties the list, so that the table is rebuilt if it had something
  // to lose.
  const bool hadClips = !e.clips.clips().empty();
  // Passing the current length and playability back in clears the clips but keeps what is known
  // about the file.
  e.clips.reset(e.clips.m_edtDuration, e.clips.m_bMoviePlay, e.clips.m_qtDuration);
  if (hadClips || ui.m_edtTabView->rowCount() > 0) reloadClipTable();
  setCtlEnable(ui.m_edtTabView, valid);
  ui.m_edtPercent->clear();
  ui.m_edtSlider->updateDic({});
  ui.m_edtPlayer->setClips({});
  ui.m_edtPlayer->setMarks(-1, -1);
  if (!valid) {
    e.waveform.stop();
    ui.m_edtPlayer->clear();
  }
}

// ---- Player -------------------------------------------------------------------

earmark::Movie* EditorController::currentPlayingMovie() const {
  // Null means that nothing can be played, not that the movie is paused, so callers check the
  // pointer first and then rate().
  return m_edt && m_edt->clips.m_bMoviePlay ? m_edt->movie.get() : nullptr;
}

// Sets the buttons from the player's status: 0 no playable movie, 1 ready, 2 playing, 3 playing
// the clips, 4 paused, 5 at the end. updateEditState also reads the stored status to know whether
// to jump from clip to clip.
void EditorController::updateEditPlayer(int status) {
  EditorState& e = *m_edt;
  Ui::MainWindow& ui = *m_ui;
  e.m_playerStatus = status;
  struct Buttons {
    bool play, pause, stop;
  };
  Buttons b{false, false, false};
  switch (status) {
    case 1:
    case 5:
      b = {true, false, false};
      break;
    case 2:
      b = {false, true, true};
      break;
    case 3:
      // Play stays on while the clips play: pressing it sets status 2 without interrupting the
      // sound, and the jumps between clips end.
      b = {true, true, true};
      break;
    case 4:
      b = {true, false, true};
      break;
    default:
      break;
  }
  setCtlEnable(ui.m_edtPlay, b.play);
  setCtlEnable(ui.m_edtPause, b.pause);
  setCtlEnable(ui.m_edtStop, b.stop);
  setCtlEnable(ui.m_edtPlayClip, e.clips.m_bMoviePlay && !e.clips.clips().empty());
  setCtlEnable(ui.m_edtCutStart, true);
  setCtlEnable(ui.m_edtCutEnd, true);
}

void EditorController::edtPlay() {
  earmark::Movie* movie = currentPlayingMovie();
  if (!movie) return;
  if (movie->rate() == 0) movie->play();
  // play() reports no result here, so the rate is read again; still 0 means that it did not start.
  if (movie->rate() == 0) {
    // The stream is gone with the audio server and not back yet.
    alert("", text("PlaybackUnavailable"));
    return;
  }
  installEditTimer();
  updateEditPlayer(2);
}

void EditorController::moviePlaybackFailed(const std::string& reason) {
  // The player's one failure path: playing ends and the file stays loaded for editing.
  std::fprintf(stderr, "Playback stopped: %s\n", reason.c_str());
  if (!m_edt) return;
  uninstallEditTimer();
  // Read before updateEditPlayer overwrites the status. The alert is for a user who was listening;
  // a failure while idle just resets the buttons.
  const bool wasPlaying = m_edt->m_playerStatus == 2 || m_edt->m_playerStatus == 3;
  updateEditPlayer(m_edt->m_playerStatus == 0 ? 0 : 1);
  if (earmark::Movie* movie = currentPlayingMovie()) showTime(movie->currentTime().milliseconds());
  if (wasPlaying) alert("", formatWithText(text("PlaybackStopped"), reason));
}

void EditorController::moviePlayableAgain() {
  if (!m_edt || m_edt->m_playerStatus == 0) return;
  updateEditPlayer(1);
}

void EditorController::edtPause() {
  earmark::Movie* movie = currentPlayingMovie();
  if (!movie) return;
  if (movie->rate() != 0) movie->stop();
  // The timer may keep running: updateEditState does nothing at rate 0, and the next play replaces
  // the timer.
  updateEditPlayer(4);
}

void EditorController::edtStop() {
  earmark::Movie* movie = currentPlayingMovie();
  if (!movie) return;
  movie->stop();
  movie->setCurrentTime(earmark::MovieTime::fromMilliseconds(0));
  // The rest of stopping is the same as reaching the end: timer off, status 5, slider, waveform
  // and time back to 0.
  movieTimeDidChange();
}

void EditorController::movieTimeDidChange() {
  if (!m_edt) return;
  uninstallEditTimer();
  updateEditPlayer(5);
  // The next Play starts from the beginning, where the slider now stands.
  if (earmark::Movie* movie = currentPlayingMovie())
    movie->setCurrentTime(earmark::MovieTime::fromMilliseconds(0));
  m_ui->m_edtSlider->setDoubleValue(0);
  m_ui->m_edtPlayer->setPosition(0);
  showTime(0);
}

void EditorController::installEditTimer() {
  EditorState& e = *m_edt;
  if (!e.clips.m_bMoviePlay) return;
  // Removes an earlier timer first, so that repeated plays do not leave several of them ticking.
  uninstallEditTimer();
  e.m_EditTimer = new QTimer(this);
  e.m_EditTimer->setInterval(197);
  connect(e.m_EditTimer, &QTimer::timeout, this, &EditorController::updateEditState);
  e.m_EditTimer->start();
}

void EditorController::uninstallEditTimer() {
  if (!m_edt || !m_edt->m_EditTimer) return;
  m_edt->m_EditTimer->stop();
  // deleteLater waits for the event loop, so the timer is not destroyed while its own timeout is
  // being delivered.
  m_edt->m_EditTimer->deleteLater();
  m_edt->m_EditTimer = nullptr;
}

void EditorController::showTime(int64_t ms) {
  m_ui->m_edtShowTime->setText(qs(Tool::timeToStr(ms) + "/" + m_edt->m_strDuration));
}

// The tick during playback: it moves from clip to clip in status 3, then shows the position on the
// slider, the waveform and the time text.
void EditorController::updateEditState() {
  EditorState& e = *m_edt;
  earmark::Movie* movie = currentPlayingMovie();
  if (!movie || movie->rate() == 0) return;
  const std::vector<audioClip>& clips = e.clips.clips();
  int64_t now = movie->currentTime().milliseconds();
  if (e.m_playerStatus == 3 && e.clips.m_iPlayingClip >= 0 &&
      e.clips.m_iPlayingClip < static_cast<int>(clips.size())) {
    const audioClip& playing = clips[static_cast<size_t>(e.clips.m_iPlayingClip)];
    // The end is noticed at the first tick past it. With clips 0 to 5000 and 8000 to 12000, a tick
    // at 5120 jumps the player to 8000. After the last clip the player stops, the index returns to
    // 0 and the status becomes 4.
    if (now >= playing.m_iEnd()) {
      if (e.clips.m_iPlayingClip + 1 >= static_cast<int>(clips.size())) {
        movie->stop();
        showTime(playing.m_iEnd());
        e.clips.m_iPlayingClip = 0;
        updateEditPlayer(4);
        return;
      }
      ++e.clips.m_iPlayingClip;
      const audioClip& next = clips[static_cast<size_t>(e.clips.m_iPlayingClip)];
      // now is changed as well, so the display below shows the place jumped to. An unset start is
      // negative and plays from 0.
      now = std::max<int64_t>(0, next.m_iStart());
      movie->setCurrentTime(earmark::MovieTime::fromMilliseconds(now));
    }
  }
  const int64_t duration = movie->duration().milliseconds();
  // A knob in the user's hand is left alone, while the time text goes on. Otherwise 30000 ms of
  // 120000 gives 25 on the slider and 0.25 on the waveform.
  if (duration > 0 && !m_ui->m_edtSlider->isUserDraggingSlider()) {
    const double value = static_cast<double>(now) * 100.0 / static_cast<double>(duration);
    if (value != m_ui->m_edtSlider->doubleValue()) m_ui->m_edtSlider->setDoubleValue(value);
    m_ui->m_edtPlayer->setPosition(value / 100.0);
  }
  showTime(now);
}

void EditorController::edtPlayClip() {
  EditorState& e = *m_edt;
  earmark::Movie* movie = currentPlayingMovie();
  if (!movie || e.clips.clips().empty()) return;
  // Set before playing, because updateEditState takes the current clip from this index.
  e.clips.m_iPlayingClip = e.clips.firstClipToPlay();
  const audioClip& clip = e.clips.clips()[static_cast<size_t>(e.clips.m_iPlayingClip)];
  movie->setCurrentTime(
      earmark::MovieTime::fromMilliseconds(std::max<int64_t>(0, clip.m_iStart())));
  movie->play();
  if (movie->rate() == 0) {
    alert("", text("PlaybackUnavailable"));
    return;
  }
  // Reached once the movie really runs. Status 3 is what turns on the jumps between clips in
  // updateEditState.
  updateEditPlayer(3);
  installEditTimer();
}

// ---- Marks and clips ----------------------------------------------------------

void EditorController::edtStart() { edtClickStart(true); }
void EditorController::edtEnd() { edtClickStart(false); }

// Sets the start or end mark at the current position and shows it on the slider, the waveform and
// the time text. Trim becomes available once the clips say that the marks allow it.
void EditorController::edtClickStart(bool start) {
  EditorState& e = *m_edt;
  MySlider* slider = m_ui->m_edtSlider;
  const double value = slider->doubleValue();
  std::optional<earmark::MovieTime> now;
  if (earmark::Movie* movie = currentPlayingMovie()) now = movie->currentTime();
  // While playing, the mark is where the listener is, not where the last
  // display tick left the knob.
  double at = value;
  // At 45000 ms of a playing 180000 ms file this gives 25, whatever the knob shows. When paused,
  // or without a movie, the slider's value counts.
  if (now && e.clips.m_edtDuration > 0 && currentPlayingMovie()->rate() != 0)
    at = static_cast<double>(now->milliseconds()) * 100.0 /
         static_cast<double>(e.clips.m_edtDuration);
  const int64_t mark = e.clips.mark(start, at, now);
  const auto f = static_cast<float>(at / 100.0);
  if (start)
    slider->setStartPt(f);
  else
    slider->setEndPt(f);
  // The pair is passed as fractions of the length, with -1 for a mark that is not set or when the
  // length is 0.
  m_ui->m_edtPlayer->setMarks(e.clips.m_iStart >= 0 && e.clips.m_edtDuration > 0
                                  ? double(e.clips.m_iStart) / e.clips.m_edtDuration
                                  : -1,
                              e.clips.m_iEnd >= 0 && e.clips.m_edtDuration > 0
                                  ? double(e.clips.m_iEnd) / e.clips.m_edtDuration
                                  : -1);
  showTime(mark);
  setCtlEnable(m_ui->m_edtTrim, e.clips.canTrim());
}

void EditorController::edtTrimClip() { sliderCut(-1); }

// edited >= 0: that clip was edited in the table (the rule already ran);
// -1: a new clip from the marks; -2: only the controls follow.
void EditorController::sliderCut(int edited) {
  EditorState& e = *m_edt;
  // If the marks do not make a clip, nothing changes on screen. With -2 both tests are skipped and
  // the controls are refreshed.
  if (edited == -1 && !e.clips.sliderCut(-1)) return;
  if (edited >= 0 && !e.clips.sliderCut(edited)) return;
  Ui::MainWindow& ui = *m_ui;
  setCtlEnable(ui.m_edtPlayClip, e.clips.m_bMoviePlay);
  dicSelections();
  reloadClipTable();
  for (QWidget* control :
       {static_cast<QWidget*>(ui.m_edtOutput), static_cast<QWidget*>(ui.m_edtBtnOpen),
        static_cast<QWidget*>(ui.m_edtBtnSave), static_cast<QWidget*>(ui.m_edtRun)})
    setCtlEnable(control, true);
}

void EditorController::dicSelections() {
  // The slider and the waveform get the same map, so both highlight the same ranges.
  const std::map<float, float> dic = m_edt->clips.dicSelections();
  m_ui->m_edtSlider->updateDic(dic);
  m_ui->m_edtPlayer->setClips(dic);
}

void EditorController::reloadClipTable() {
  QTableWidget* table = m_ui->m_edtTabView;
  // Without this, filling the cells would emit itemChanged, whose handler queues another reload,
  // and the table would rebuild itself without end.
  const QSignalBlocker quiet(table);
  const std::vector<audioClip>& clips = m_edt->clips.clips();
  table->setRowCount(static_cast<int>(clips.size()));
  for (int row = 0; row < static_cast<int>(clips.size()); ++row)
    for (int column = 0; column < 4; ++column) {
      auto* item = new QTableWidgetItem(qs(m_edt->clips.handleEditTable(columnOf(column), row)));
      Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
      if (column == kStartColumn || column == kEndColumn) flags |= Qt::ItemIsEditable;
      item->setFlags(flags);
      // The table takes ownership of the new item and deletes the one it replaces.
      table->setItem(row, column, item);
    }
}

// Shows the selected clip on the slider, the waveform and the player, or tidies the marks when
// there is no single clip to show. postRun calls it too, to bring Delete back in line with the
// selection.
void EditorController::tableViewSelectionDidChange() {
  if (!m_edt) return;
  EditorState& e = *m_edt;
  Ui::MainWindow& ui = *m_ui;
  std::vector<int> rows;
  for (const QModelIndex& index : ui.m_edtTabView->selectionModel()->selectedRows())
    rows.push_back(index.row());
  if (e.clips.selectRows(rows)) {
    const audioClip& clip = e.clips.clips()[static_cast<size_t>(rows[0])];
    // Used as the length of the whole track, so start and end divided by it are positions on the
    // slider.
    const auto d = static_cast<float>(clip.m_iDuration());
    if (earmark::Movie* movie = currentPlayingMovie())
      movie->setCurrentTime(
          earmark::MovieTime::fromMilliseconds(std::max<int64_t>(0, clip.m_iStart())));
    if (d > 0) {
      // The track runs from 0 to 1, so 2 puts an unset mark outside it.
      ui.m_edtSlider->setStartPt(clip.m_iStart() < 0 ? 2.0f
                                                     : static_cast<float>(clip.m_iStart()) / d);
      ui.m_edtSlider->setEndPt(clip.m_iEnd() < 0 ? 2.0f : static_cast<float>(clip.m_iEnd()) / d);
      // The knob goes where the player now is.
      if (clip.m_iStart() >= 0)
        ui.m_edtSlider->setDoubleValue(static_cast<double>(clip.m_iStart()) * 100.0 / d);
      ui.m_edtPlayer->setMarks(clip.m_iStart() < 0 ? -1 : clip.m_iStart() / double(d),
                               clip.m_iEnd() < 0 ? -1 : clip.m_iEnd() / double(d));
      ui.m_edtPlayer->setPosition(ui.m_edtSlider->doubleValue() / 100.0);
    }
    showTime(std::max<int64_t>(0, clip.m_iStart()));
    setCtlEnable(ui.m_edtDelClip, true);
    return;
  }
  if (e.clips.m_iStart == -1) ui.m_edtSlider->removeStartPt();
  if (e.clips.m_iEnd == -1) ui.m_edtSlider->removeEndPt();
  // Several selected rows can be deleted together although no single clip is shown.
  setCtlEnable(ui.m_edtDelClip, rows.size() > 1);
}

void EditorController::edtDel() {
  EditorState& e = *m_edt;
  Ui::MainWindow& ui = *m_ui;
  // The row numbers are copied before anything is deleted, because the rebuild changes the table
  // they come from.
  std::vector<int> rows;
  for (const QModelIndex& index : ui.m_edtTabView->selectionModel()->selectedRows())
    rows.push_back(index.row());
  e.clips.deleteRows(rows);
  if (e.clips.clips().empty()) {
    setCtlEnable(ui.m_edtPlayClip, false);
    setCtlEnable(ui.m_edtRun, false);
  }
  if (e.clips.m_iStart == -1) ui.m_edtSlider->removeStartPt();
  if (e.clips.m_iEnd == -1) ui.m_edtSlider->removeEndPt();
  dicSelections();
  reloadClipTable();
  ui.m_edtTabView->clearSelection();
  // Set here as well, since clearSelection sends no signal when nothing was selected.
  setCtlEnable(ui.m_edtDelClip, false);
}

void EditorController::edtAdd() {
  m_edt->clips.add();
  reloadClipTable();
}

// A coarse switch for the start and end of a run. Turning it on enables buttons that may not fit
// the player or the clips, so callers follow it with updateEditPlayer and more specific settings.
void EditorController::setEdtTable(bool on) {
  Ui::MainWindow& ui = *m_ui;
  for (QWidget* control :
       {static_cast<QWidget*>(ui.m_edtInput), static_cast<QWidget*>(ui.m_edtBtnInput),
        static_cast<QWidget*>(ui.m_edtOutput), static_cast<QWidget*>(ui.m_edtBtnSave),
        static_cast<QWidget*>(ui.m_edtBtnOpen), static_cast<QWidget*>(ui.m_edtPlay),
        static_cast<QWidget*>(ui.m_edtPause), static_cast<QWidget*>(ui.m_edtStop),
        static_cast<QWidget*>(ui.m_edtPlayClip), static_cast<QWidget*>(ui.m_edtCutStart),
        static_cast<QWidget*>(ui.m_edtCutEnd), static_cast<QWidget*>(ui.m_edtDelClip),
        static_cast<QWidget*>(ui.m_edtShowTime), static_cast<QWidget*>(ui.m_edtSlider),
        static_cast<QWidget*>(ui.m_edtTrim), static_cast<QWidget*>(ui.m_edtRun),
        static_cast<QWidget*>(ui.m_edtPercent), static_cast<QWidget*>(ui.m_edtTabView),
        static_cast<QWidget*>(ui.m_edtPlayer)})
    setCtlEnable(control, on);
}

// ---- Output -------------------------------------------------------------------

void EditorController::edtOpenOut() {
  EditorState& e = *m_edt;
  std::string path = m_ui->m_edtOutput->text().toStdString();
  std::error_code ec;
  if (!path.empty() && std::filesystem::exists(path, ec) && earmark::revealInFileManager(path))
    return;
  // A run writes under the path that runOutputPath makes with the format's extension, which can
  // differ from the text in the field, so that file is tried next.
  if (e.m_pVideoInfo && !e.m_edtExtName.empty()) {
    const std::string withExt = editOutput::runOutputPath(path, e.m_edtExtName);
    if (withExt != path && std::filesystem::exists(withExt, ec) &&
        earmark::revealInFileManager(withExt))
      return;
  }
  alert("", formatWithText(
                Tool::getString("NoFileErr", "The file [%@] doesn't not exist.", "status"), path));
}

// Chooses the output path and writes no audio. The current text is split for the panel:
// "/music/a.mp3" offers "a.mp3", and a text without a slash is taken whole as the name.
void EditorController::edtSaveOut() {
  earmark::PanelRequest request;
  request.kind = earmark::PanelKind::Save;
  const std::string current = m_ui->m_edtOutput->text().toStdString();
  request.directory = editOutput::folderOf(current);
  const size_t slash = current.rfind('/');
  request.fileName = slash == std::string::npos ? current : current.substr(slash + 1);
  const std::string chosen = earmark::runSavePanel(request);
  if (chosen.empty()) return;
  m_ui->m_edtOutput->setText(qs(chosen));
  rememberFolder("OutputFolder", chosen);
}

// ---- Running an edit ------------------------------------------------------------

std::string EditorController::curWorkingDir() const { return Tool::exePath() + "/dylib"; }

// Gathers the facts, lets checkRun judge them and settles what the user can decide. True means
// that the edit may start; on false the user has declined or has been shown the reason.
bool EditorController::prepareRun() {
  EditorState& e = *m_edt;
  const editFormat format =
      e.m_pVideoInfo ? runFormatOf(*e.m_pVideoInfo, e.m_myAudioType) : editFormat{};
  editOutput::RunFacts facts;
  facts.hasAudio = e.m_pVideoInfo && e.m_pVideoInfo->has_audio_stream();
  facts.hasClips = !e.clips.clips().empty();
  facts.hasValidClip = e.clips.hasValidClip();
  facts.input = e.m_pVideoInfo ? e.m_pVideoInfo->get_file_name() : std::string();
  facts.given = m_ui->m_edtOutput->text().trimmed().toStdString();
  facts.output = editOutput::runOutputPath(facts.given, format.extName);
  const editOutput::Check check = editOutput::checkRun(facts);
  switch (check) {
    case editOutput::Check::Ok:
      return true;
    case editOutput::Check::OutputExists: {
      // 0 is the first button, YES; another answer keeps the existing file.
      if (earmark::showAlert("", text("File already exists. Do you want to overwrite?"),
                             buttonTitles({"YES", "NO"})) != 0)
        return false;
      std::error_code ec;
      // remove returns false without an error when there was nothing to delete, so that case needs
      // a message of its own.
      if (!std::filesystem::remove(facts.output, ec) || ec) {
        alert("", ec ? ec.message()
                     : formatWithText("The file [%@] could not be replaced.", facts.output));
        return false;
      }
      return true;
    }
    case editOutput::Check::NeedsFolder: {
      std::string error;
      if (editOutput::createOutputFolder(facts.output, &error)) return true;
      alert("", error);
      return false;
    }
    default:
      alert("", text(editOutput::checkMessage(check).c_str()));
      return false;
  }
}

// One button starts and cancels, depending on the state of the run. A start checks the output,
// writes the clip list, stops playback and hands the settings to the worker, whose result comes
// back through postRun.
void EditorController::edtRun() {
  EditorState& e = *m_edt;
  Ui::MainWindow& ui = *m_ui;
  switch (e.run.state()) {
    // Clearing m_bSucceedTrim keeps postRun from reporting success if the worker finishes despite
    // the cancel.
    case editRun::State::Running:
      // Cancel: the engine stops at its next pass; the tab is given back now,
      // Run keeps its cancel state until the worker has returned.
      e.m_bSucceedTrim = false;
      e.run.cancel();
      setEdtTable(true);
      updateEditPlayer(e.clips.m_bMoviePlay ? 1 : 0);
      showRunState();
      return;
    case editRun::State::Stopping:
      return;  // a cancelled run is still ending
    case editRun::State::Idle:
      break;
  }
  if (!prepareRun()) return;
  e.m_bSucceedTrim = true;
  const VideoInfo& probe = *e.m_pVideoInfo;
  // The worker gets its clips through this file, so it must be written before the run starts.
  if (!makeMultiSrcXml(e.m_mulsrcXml, probe.get_file_name(), probe.get_audio_sample_rate(),
                       probe.get_audio_channels(), e.clips.clipsForRun())) {
    alert("", formatWithText(text("The clip list could not be written to [%@]."), e.m_mulsrcXml));
    return;
  }
  const editFormat format = runFormatOf(probe, e.m_myAudioType);
  if (!format.format.empty()) e.m_edtFormat = format.format;
  if (!format.extName.empty()) e.m_edtExtName = format.extName;
  e.m_edtBitrate = format.bitrate;
  e.m_edtOutFile =
      editOutput::runOutputPath(ui.m_edtOutput->text().trimmed().toStdString(), e.m_edtExtName);

  setCtlEnable(ui.m_edtTabView, false);
  // Playback ends before the run, because the player's buttons are about to be disabled.
  if (earmark::Movie* movie = currentPlayingMovie()) {
    if (movie->rate() != 0) movie->stop();
    uninstallEditTimer();
    updateEditPlayer(4);
  }
  editRun::Settings settings{e.m_edtOutFile, curWorkingDir(), e.m_mulsrcXml,
                             editOutput::formatOptions(e.m_edtFormat), e.m_edtBitrate};
  if (!e.run.start(std::move(settings))) {
    alert("Error", text("The edit could not be started."));
    setCtlEnable(ui.m_edtTabView, true);
    return;
  }
  // This disables Run along with the rest; showRunState below must come after it, as it enables
  // the button again as Cancel.
  setEdtTable(false);
  ui.m_edtProgress->setValue(0);
  showRunState();
}

// Gives the Run button the icon, text and accessible names for the state of the run. When idle it
// leaves the enabled state alone, because that depends on the clips and is set by the callers.
void EditorController::showRunState() {
  MyButton* run = m_ui->m_edtRun;
  switch (m_edt->run.state()) {
    case editRun::State::Idle:
      run->setIcon(iconNamed("edtRun.png"));
      run->setText(QString());
      run->setToolTip(tr("Run"));
      run->setAccessibleName(tr("Run"));
      run->setAccessibleDescription(tr("Write the marked clips, joined, into the output file"));
      break;
    case editRun::State::Running:
      run->setIcon(iconNamed("edtCancel.png"));
      run->setText(QString());
      run->setToolTip(tr("Cancel"));
      run->setAccessibleName(tr("Cancel"));
      run->setAccessibleDescription(tr("Stop the edit; the output file is not finished"));
      setCtlEnable(run, true);
      break;
    case editRun::State::Stopping:
      run->setIcon(iconNamed("edtCancel.png"));
      run->setText(tr("Stopping…"));
      run->setToolTip(tr("The edit is stopping"));
      run->setAccessibleName(tr("Stopping"));
      run->setAccessibleDescription(tr("The edit is stopping"));
      // A cancelled run cannot be cancelled again or restarted until its worker has returned.
      setCtlEnable(run, false);
      break;
  }
}

void EditorController::setProgress(int percent) {
  QProgressBar* bar = m_ui->m_edtProgress;
  // For whole numbers this means an unchanged value, which needs no repaint.
  if (std::abs(percent - bar->value()) < 1) return;
  bar->setValue(std::clamp(percent, 0, 100));
  m_ui->m_edtPercent->setText(QString::asprintf("%d%%", percent));
}

void EditorController::RunError(const std::string& message) {
  if (message.empty()) return;
  // Marked before the alert: the end may be handled while it is shown.
  m_edt->m_bSucceedTrim = false;
  alert("Error", message);
}

void EditorController::postRun(const editRunEnd& end) {
  EditorState& e = *m_edt;
  Ui::MainWindow& ui = *m_ui;
  // The button is brought up to date before the alerts, which stay open until the user answers.
  showRunState();
  // Success needs both a good result and no error or cancel noted on the way. A cancelled run ends
  // without a message, and a run with error lines is not reported a second time.
  if (end.succeeded() && e.m_bSucceedTrim) {
    setProgress(100);
    alert("Congratulations", text("Succeed to edit audio file"));
  } else if (!end.cancelled && end.errorLines == 0) {
    // Refused, or failed without an error line of its own: say why.
    alert("Error", !end.lastLogLine.empty() ? end.lastLogLine : text("The edit failed."));
  }
  // Enables the controls broadly; the calls after it narrow that down to what the player, the
  // marks and the selection allow.
  setEdtTable(true);
  updateEditPlayer(e.clips.m_bMoviePlay ? 1 : 0);
  setCtlEnable(ui.m_edtTrim, e.clips.canTrim());
  setCtlEnable(ui.m_edtAddClip, false);
  tableViewSelectionDidChange();
  ui.m_edtProgress->setValue(0);
  ui.m_edtPercent->clear();
  // Repeated because setEdtTable has just changed the button's enabled state, which must match the
  // run's state at this point.
  showRunState();
}
