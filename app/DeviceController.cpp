// DeviceController: record, pause and stop, the output file's checks, the
// file format of the chosen lists and the state timer.
#include "DeviceController.h"

#include "Alert.h"
#include "ControlEnable.h"
#include "DCAudioFileRecorder.h"
#include "DesktopHandOff.h"
#include "DeviceFileFormat.h"
#include "DeviceFormatModel.h"
#include "Images.h"
#include "InputMonitor.h"
#include "MessageText.h"
#include "OutputPath.h"
#include "Panels.h"
#include "RecordingEnd.h"
#include "SaveFolder.h"
#include "Tool.h"
#include "ui_MainWindow.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSlider>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Reads the monotonic clock, so a change of the system's date or time can't lengthen or shorten a
// take. The value means nothing by itself; the code uses differences between two readings, in
// seconds with a fraction.
double now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

using outputpath::folderOf;
using outputpath::joined;
using outputpath::nameOf;

struct FailureText {
  int status;
  const char* text;
};

// The recorder's results without a text of their own.
const FailureText kFailureTexts[] = {
    {DCAudioFileRecorder::kNoDevice, "no input device is available."},
    {DCAudioFileRecorder::kDeviceFormat, "the input cannot be recorded into this file type."},
    {DCAudioFileRecorder::kOpenInput, "the input device could not be opened."},
    {DCAudioFileRecorder::kCreateFile, "the output file could not be created."},
    {DCAudioFileRecorder::kStartFailed, "the input device could not be started."},
};

// The order is the index order of m_volPic, and setVolImage picks by that index, so the two must
// change together.
const char* const kVolumeImages[4] = {"silent.png", "loud.png", "louder.png", "loudest.png"};

}  // namespace

// Runs before attach, so m_ui is still null here: nothing in this body may touch a control.
DeviceController::DeviceController() {
  m_formats = std::make_unique<DeviceFormatModel>();
  for (int i = 0; i < 4; ++i) m_volPic[i] = imageNamed(kVolumeImages[i]);
  m_defaultFolder = std::make_unique<SaveFolder>();
}

// The timer is stopped before the recorder goes, so no tick can look at a recorder being torn
// down. The timer object itself is a child of this QObject and is deleted by the base class.
DeviceController::~DeviceController() {
  m_monitor.reset();
  m_devices.reset();
  uninstallAudioTimer();
  m_audioFileRecorder.reset();  // stops a running recording and completes its file
}

// Must come before the methods that show or read a control, since they go through m_ui or the two
// label pointers without a null check. The controls stay owned by the window.
void DeviceController::attach(Ui::MainWindow& ui) {
  m_ui = &ui;
  m_stcStatus = ui.m_stcStatus;
  m_stcDuration = ui.m_stcDuration;
  connectActions();
  // The page hears its tab's changes and the window's shows and hides; the
  // window its minimising.
  ui.tabDevice->installEventFilter(this);
  ui.tabDevice->window()->installEventFilter(this);
}

// The combo boxes are connected by activated, which Qt sends for a user's choice but not for
// setCurrentIndex; filling the menus from code therefore doesn't call the change methods. The
// slider's valueChanged and the check box's toggled do fire for changes made in code as well.
void DeviceController::connectActions() {
  Ui::MainWindow& ui = *m_ui;
  connect(ui.m_volSld, &QAbstractSlider::valueChanged, this, &DeviceController::doVolumeSlider);
  connect(ui.m_chkMonitor, &QAbstractButton::toggled, this, &DeviceController::updateMonitor);
  connect(ui.m_btnRecord, &QAbstractButton::clicked, this, &DeviceController::record);
  connect(ui.m_btnPause, &QAbstractButton::clicked, this, &DeviceController::pause);
  connect(ui.m_btnStop, &QAbstractButton::clicked, this, &DeviceController::stop);
  connect(ui.m_btnOutPath, &QAbstractButton::clicked, this, &DeviceController::setOutPath);
  connect(ui.m_btnExpore, &QAbstractButton::clicked, this, &DeviceController::explore);
  connect(ui.deviceNameMenu, &QComboBox::activated, this, &DeviceController::doDeviceMenu);
  connect(ui.deviceSourceMenu, &QComboBox::activated, this, &DeviceController::doDeviceSourceMenu);
  connect(ui.m_comOutType, &QComboBox::activated, this, &DeviceController::changeType);
  connect(ui.m_comOutBits, &QComboBox::activated, this, &DeviceController::changeBits);
  connect(ui.m_comOutRate, &QComboBox::activated, this, &DeviceController::changeRate);
  connect(ui.m_comOutChannel, &QComboBox::activated, this, &DeviceController::changeChannel);
}

void DeviceController::loadStatusTexts() {
  m_strReady = Tool::getString("Ready", "Ready", "status");
  m_strRecording = Tool::getString("Recording", "Recording", "status");
  m_strPause = Tool::getString("Pause", "Pause", "status");
  m_stcStatus->setText(QString::fromStdString(statusLine(m_strReady)));
}

// The extension is set before the name is asked for, so that the name carries it. Keeping the stem
// lets recordTake tell this default from a name the user typed, and a changed extension doesn't
// disturb that comparison.
void DeviceController::showOutputFile() {
  m_defaultFolder->setExtName(outputExtName());
  const std::string shown = m_defaultFolder->outFileName();
  m_ui->m_stcOutFile->setText(QString::fromStdString(shown));
  m_defaultStem = outputpath::stemOf(nameOf(shown));
}

// Only the part before the last slash is kept: "/home/a/take.wav" gives "/home/a". A name without
// a slash, or one directly under the root such as "/take.wav" (slash at 0), leaves the stored
// folder as it was.
void DeviceController::rememberOutputFolder() {
  if (!m_ui || m_ui->m_stcOutFile->text().isEmpty()) return;
  const std::string shown = m_ui->m_stcOutFile->text().toStdString();
  const size_t slash = shown.rfind('/');
  if (slash != std::string::npos && slash > 0) m_defaultFolder->writeFolder(shown.substr(0, slash));
}

// ---- State timer and volume picture -------------------------------------------

void DeviceController::installAudioTimer() {
  // Created at the first use and kept for later starts; the timeout is connected here once, so
  // repeated calls don't make a tick run twice.
  if (!m_audioTimer) {
    m_audioTimer = new QTimer(this);
    m_audioTimer->setInterval(200);
    connect(m_audioTimer, &QTimer::timeout, this, &DeviceController::updateAudioState);
  }
  // On a running timer this begins its 200 ms again.
  m_audioTimer->start();
}

// Unlike installAudioTimer, leaves a running timer's current interval alone.
void DeviceController::wakeStateTimer() {
  if (!m_audioTimer || !m_audioTimer->isActive()) installAudioTimer();
}

bool DeviceController::stateTimerRunning() const {
  return m_audioTimer && m_audioTimer->isActive();
}

void DeviceController::uninstallAudioTimer() {
  if (m_audioTimer) m_audioTimer->stop();
}

void DeviceController::updateAudioState() {
  // Sent first, so that whatever a listener changes through showScheduleRecording already counts
  // for the controls set below.
  emit stateTimerTick();
  // A take starts with its first audio: a source waking from suspend (a USB
  // microphone, a new remap source) may deliver a second or two after Record.
  if (m_status == 1 && m_duration == 0 && m_audioFileRecorder &&
      m_audioFileRecorder->capturedFrames() == 0)
    m_intervalStart = now();
  // Time of the finished stretches plus the running one. With 10 s recorded before a pause and a
  // resume at clock 100, a tick at clock 103 shows 103 + 10 - 100 = 13 s.
  if (m_status == 1)
    m_stcDuration->setText(
        QString::fromStdString(stringFromTimeInterval(now() + m_duration - m_intervalStart)));
  // Record is also the resume button, hence enabled in state 2 even while a schedule records; at
  // rest a scheduled recording blocks it.
  setCtlEnable(m_ui->m_btnRecord, (m_status == 0 && !m_scheduleRecording) || m_status == 2);
  setCtlEnable(m_ui->m_btnPause, m_status == 1);
  setCtlEnable(m_ui->m_btnStop, m_status == 1 || m_status == 2);
  // The methods that change m_status don't send this signal, so listeners learn of a change up to
  // one tick late. The report must stay ahead of the timer's stop below: otherwise the return to 0
  // would not be sent until the timer next ran.
  if (m_status != m_reportedStatus) {
    m_reportedStatus = m_status;
    emit recordingStateChanged(m_status);
  }
  // At rest nothing wakes: the timer runs again at Record or when a schedule asks.
  if (m_status == 0 && !(m_stateTimerWanted && m_stateTimerWanted())) uninstallAudioTimer();
}

void DeviceController::showScheduleRecording(bool recording, double elapsed) {
  const bool changed = recording != m_scheduleRecording;
  // Stored even when the tab has its own take and the method returns below; finishTake reads it
  // afterwards through restingStatus to choose the text and the state of Record.
  m_scheduleRecording = recording;
  if (m_status != 0 || !m_ui) return;  // the tab's own take is what it shows
  if (recording) m_stcDuration->setText(QString::fromStdString(stringFromTimeInterval(elapsed)));
  // The text is set only when the flag flips, while the elapsed time is renewed at each call with
  // a running recording.
  if (changed) m_stcStatus->setText(QString::fromStdString(statusLine(restingStatus())));
  setCtlEnable(m_ui->m_btnRecord, !recording);
}

const std::string& DeviceController::restingStatus() const {
  return m_scheduleRecording ? m_strRecording : m_strReady;
}

// Fractions are cut off and negative input counts as 0. Hours don't wrap at a day: 3725.9 gives
// "01:02:05" and 360000 gives "100:00:00".
std::string DeviceController::stringFromTimeInterval(double seconds) {
  const long total = seconds > 0 ? static_cast<long>(seconds) : 0;
  char text[32];
  std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", total / 3600, (total / 60) % 60,
                total % 60);
  return text;
}

// The slider's position as a share of its range, 0 to 1: value 25 on a slider from 0 to 100 gives
// 0.25. An empty range gives full volume instead of a division by zero.
float DeviceController::vol() const {
  const QSlider* slider = m_ui->m_volSld;
  const double range = slider->maximum() - slider->minimum();
  if (range <= 0) return 1.0f;
  return static_cast<float>((slider->value() - slider->minimum()) / range);
}

// Splits the range in thirds, with a picture of its own for the very bottom. On a slider from 0 to
// 90, 0 shows picture 0, 1 to 29 picture 1, 30 to 59 picture 2 and 60 upwards picture 3. The
// minimum is tested first, so an empty range shows picture 0 as well.
void DeviceController::setVolImage() {
  const QSlider* slider = m_ui->m_volSld;
  const double minimum = slider->minimum(), maximum = slider->maximum();
  const double position = slider->value(), range = maximum - minimum;
  int picture = 0;
  if (position == minimum)
    picture = 0;
  else if (position >= maximum - range / 3)
    picture = 3;
  else if (position >= maximum - 2 * range / 3)
    picture = 2;
  else if (position >= minimum)
    picture = 1;
  m_ui->m_volView->setPixmap(m_volPic[picture]);
}

// ---- Recording ------------------------------------------------------------------

std::string DeviceController::recordFailureText(int status) {
  for (const FailureText& f : kFailureTexts)
    if (f.status == status) return f.text;
  // A status not in the table still gives the user something to report: its number.
  return "error " + std::to_string(status) + ".";
}

void DeviceController::record() { recordTake(false); }

void DeviceController::recordFromOutside() { recordTake(true); }

void DeviceController::recordTake(bool fromOutside) {
  // Its alerts and save panel run nested event loops, where hot keys and bus
  // calls may queue another record: that one does nothing.
  if (m_bInRecord) return;
  // Cleared by the destructor of the local below, so each return in this method releases it, also
  // those after an alert.
  m_bInRecord = true;
  struct Leave {
    bool& flag;
    ~Leave() { flag = false; }
  } leave{m_bInRecord};
  installAudioTimer();
  // Resuming keeps the recorder and the file. m_duration already holds the time up to the pause,
  // so only a new stretch is begun, and none of the file checks below run.
  if (m_status == 2) {
    m_status = 1;
    if (m_audioFileRecorder) m_audioFileRecorder->setPause(false);
    m_intervalStart = now();
    m_stcStatus->setText(QString::fromStdString(statusLine(m_strRecording)));
    return;
  }
  if (m_status != 0) return;
  // The shown path decides, not the members left by an earlier take or panel, because it is what
  // the user sees and may have changed.
  const std::string shown = m_ui->m_stcOutFile->text().toStdString();
  m_saveFolder = folderOf(shown);
  m_fileName = nameOf(shown);
  // The default name shown, or the last take named from it: this take gets
  // its date and time. A typed name keeps its question.
  if (!fromOutside && !m_defaultStem.empty() && outputpath::stemOf(m_fileName) == m_defaultStem &&
      !m_saveFolder.empty()) {
    const std::string dated =
        outputpath::datedTakeName(m_defaultFolder->fileName(), std::time(nullptr));
    // The extension goes on before the search for a free name, since that is the name the file
    // will have on disk.
    m_fileName = nameOf(outputpath::freeName(setFileExtName(joined(m_saveFolder, dated))));
    // Moves the marker to the new name. Without this the next Record would find another stem in
    // the field, take it for a typed name and ask about the existing file.
    m_defaultStem = outputpath::stemOf(m_fileName);
  }
  // Either check may change m_saveFolder and m_fileName, so the field is written again afterwards
  // and the path is built anew from them.
  if (!(fromOutside ? outsideOutPath() : outPathIsCorrect())) return;
  m_ui->m_stcOutFile->setText(QString::fromStdString(joined(m_saveFolder, m_fileName)));
  std::error_code ec;
  // A folder that exists already is no error here; ec is set only when the path can't be made or
  // isn't a directory.
  fs::create_directories(m_saveFolder, ec);
  if (ec) {
    const std::string text =
        Tool::getString("FolderFailed", "The folder [%@] could not be created", "status");
    earmark::showAlert("", formatWithText(text, m_saveFolder) + ": " + ec.message() + ".",
                       buttonTitles({"OK"}));
    return;
  }
  // From the button, a file still standing at this path was cleared for replacement in
  // outPathIsCorrect, which removes nothing itself. If the removal fails, the recording isn't
  // started.
  const std::string target = setFileExtName(joined(m_saveFolder, m_fileName));
  if (fs::exists(target, ec) && !fs::remove(target, ec)) {
    earmark::showAlert("", ec.message(), buttonTitles({"OK"}));
    return;
  }
  // Done once the folder is known to exist, so a folder that couldn't be created doesn't become
  // the default.
  m_defaultFolder->writeFolder(m_saveFolder);
  // startRecording takes its target from these two, so they must be set before the call. takePath
  // reads them too, and they stay set after the take has ended.
  m_gParentDir = m_saveFolder;
  m_gFileName = nameOf(target);
  std::string why;
  const int status = startRecording(&why);
  if (status == 0) {
    // A zero duration also tells updateAudioState that the take is new, so it keeps moving the
    // start until the first frames arrive.
    m_duration = 0;
    m_intervalStart = now();
    m_stcDuration->setText("00:00:00");
    m_status = 1;
    m_stcStatus->setText(QString::fromStdString(statusLine(m_strRecording)));
  }
  setCtlEnable(m_ui->m_btnTime, false);
  if (status != 0) {
    const std::string text =
        Tool::getString("RecordFailed", "The recording could not be started: %@", "status");
    earmark::showAlert("", formatWithText(text, why.empty() ? recordFailureText(status) : why),
                       buttonTitles({"OK"}));
  }
}

void DeviceController::pause() {
  if (m_status != 1) return;
  m_status = 2;
  if (m_audioFileRecorder) m_audioFileRecorder->setPause(true);
  m_stcStatus->setText(QString::fromStdString(m_strPause));
  // Closes the running stretch: a take begun at clock 50 and paused at 62 adds 12 s. The paused
  // time is left out because the next stretch begins with a fresh m_intervalStart at resume.
  m_duration += now() - m_intervalStart;
  setCtlEnable(m_ui->m_btnTime, true);
}

void DeviceController::stop() {
  if (m_status != 1 && m_status != 2) return;
  std::string why;
  // The recorder's result is kept while the tab is put to rest and the signal goes out; the alerts
  // come last because they run an event loop, in which the tab must already be in state 0.
  const int status = stopRecording(&why);
  finishTake();
  // Dropped audio also makes the flag false, though the file exists: only a result of 0 counts as
  // complete.
  emit takeStopped(takePath(), status == 0);
  // Completing the file can fail too (a full disk at the last write, the M4A
  // index pass); the file keeps what was written.
  if (status == DCAudioFileRecorder::kWriteFailed)
    earmark::showAlert("", recordingEndMessage({RecordingEnd::Cause::WriteFailed, why}),
                       buttonTitles({"OK"}));
  else if (status == DCAudioFileRecorder::kAudioDropped)
    earmark::showAlert("", why, buttonTitles({"OK"}));
}

// Needs the state from before the end: while recording, the open stretch is still to be added;
// while paused, pause has added it already. A take of 10 s stopped after 5 s of pause shows 10 s,
// not 15.
void DeviceController::finishTake() {
  // The display keeps the take's length until the next Record.
  if (m_status == 1) m_duration += now() - m_intervalStart;
  m_status = 0;
  m_stcDuration->setText(QString::fromStdString(stringFromTimeInterval(m_duration)));
  m_stcStatus->setText(QString::fromStdString(statusLine(restingStatus())));
  setCtlEnable(m_ui->m_btnTime, true);
  // Set here at once instead of waiting for the next tick.
  setCtlEnable(m_ui->m_btnRecord, !m_scheduleRecording);
}

void DeviceController::recordingEndedByItself(uint64_t recording, const RecordingEnd& end) {
  // A report of an earlier recording, or of one the user stopped meanwhile.
  if (recording != m_recordingSerial || !m_audioFileRecorder || (m_status != 1 && m_status != 2))
    return;
  // Gives the monitor and the meter back as a normal stop does. Its result isn't used: the message
  // shown comes from the reported end.
  stopRecording();  // completes the file up to the end
  finishTake();
  emit takeEndedByItself(takePath(), end);
  earmark::showAlert("", recordingEndMessage(end), buttonTitles({"OK"}));
}

void DeviceController::watchRecordingEnd(RecordingEndNotice& notice) {
  // Copied now, so the handler stays tied to this recording; startRecording must have raised the
  // serial before. If recording 3 reports its end after 4 was started, 3 doesn't match and the
  // report is dropped.
  const uint64_t recording = m_recordingSerial;
  // Becomes null when the controller is destroyed, which the posted call tests before using it.
  QPointer<DeviceController> self(this);
  // Runs on the reporting thread: only posts.
  notice.setHandler([self, recording](const RecordingEnd& end) {
    QMetaObject::invokeMethod(
        self.data(),
        [self, recording, end]() {
          if (self) self->recordingEndedByItself(recording, end);
        },
        Qt::QueuedConnection);
  });
}

// Opens the chosen device and starts writing to m_gParentDir and m_gFileName, without touching
// m_status: the caller sets the state from the result. The serial rises even when the start fails,
// so a late report of an earlier recording can't match.
int DeviceController::startRecording(std::string* error) {
  m_audioFileRecorder.reset();
  ++m_recordingSerial;
  // One stream on the device at a time: the monitor's closes before the recorder's opens.
  stopMonitor();
  // Held locally until it runs. On a failed start it is destroyed on return and
  // m_audioFileRecorder stays null, which the other methods read as "no recording".
  auto recorder = std::make_unique<DCAudioFileRecorder>(m_devices.get());
  // Set before Start, so that an end reported right after starting isn't missed.
  watchRecordingEnd(recorder->endNotice());
  const uint32_t source = chosenDataSource();
  const AudioStreamBasicDescription format = construcASBD();
  // The device's index now: indices change when a device or the server comes back.
  const std::optional<earmark::AudioDeviceInfo> wanted = lookUpDevice(chosenSourceName()).device;
  // Since the lookup falls back to the default input, this value goes to the recorder only when
  // there is no such input either.
  const uint32_t device = wanted ? wanted->deviceID : 0xFFFFFFFF;
  // No volume: the slider sets the device's volume when it moves, never a recording.
  int status =
      recorder->ConfigureRecorder(device, source, -1.0f, m_gParentDir, m_gFileName, &format);
  if (status == 0) status = recorder->Start();
  if (status != 0) {
    // Must be read before the return destroys the recorder. It may be empty; recordTake then uses
    // recordFailureText.
    if (error) *error = recorder->startError();
    // The monitor was closed above for the recorder; this lets it open again if its conditions
    // still hold.
    updateMonitor();
    return status;
  }
  // The device actually recorded: the default input when the wanted one has gone.
  for (const earmark::AudioDeviceInfo& d : allDevices())
    if (d.deviceID == recorder->recordedDeviceID() && (!m_myDevice || d.uid != m_myDevice->uid))
      selectDevice(d);
  m_audioFileRecorder = std::move(recorder);
  updateMeterTimer();
  return 0;
}

// Without a recorder this is a success and changes nothing, so a second call does no harm. *why is
// written only for a result other than 0.
int DeviceController::stopRecording(std::string* why) {
  if (!m_audioFileRecorder) return 0;
  const int status = m_audioFileRecorder->Stop();
  // The text lives in the recorder, so it is copied before the reset.
  if (why && status != 0) *why = m_audioFileRecorder->lastError();
  m_audioFileRecorder.reset();  // completes the file
  // Comes after the reset, when the recorder has let go of the device: the monitor may then open
  // its own stream on it.
  updateMonitor();
  updateMeterTimer();
  return status;
}

std::string DeviceController::takePath() const {
  return m_gFileName.empty() ? std::string() : joined(m_gParentDir, m_gFileName);
}

// Leaves m_status, the monitor and the controls as they are, unlike stopRecording.
void DeviceController::releaseRecorder() { m_audioFileRecorder.reset(); }

// Settles the target with the user and returns whether recording may go on. The existence test
// uses the name with the chosen type's extension, since "take" in the field may mean an existing
// "take.m4a".
bool DeviceController::outPathIsCorrect() {
  if (m_saveFolder.empty() || m_fileName.empty()) {
    earmark::showAlert("", Tool::getMessage("Please select the target file!"),
                       buttonTitles({"OK"}));
    return false;
  }
  std::error_code ec;
  while (fs::exists(setFileExtName(joined(m_saveFolder, m_fileName)), ec)) {
    const int pressed = earmark::showAlert(
        "",
        formatWithText(Tool::getMessage("[%@] already exists"), joined(m_saveFolder, m_fileName)),
        buttonTitles({"Replace", "Rename", "Ingore"}));
    // The result is the button's index: 0 Replace, 1 Rename, and anything else gives up the
    // recording.
    if (pressed == 0) {
      // A file that a running scheduled recording is writing is not replaced.
      const std::string target = setFileExtName(joined(m_saveFolder, m_fileName));
      if (!m_fileInUse || !m_fileInUse(target)) return true;
      earmark::showAlert(
          "",
          formatWithText(Tool::getMessage("[%@] is being written by a scheduled recording."),
                         target),
          buttonTitles({"OK"}));
      return false;
    }
    if (pressed != 1) return false;
    earmark::PanelRequest request;
    request.directory = m_saveFolder;
    request.fileName = m_fileName;
    const std::string chosen = earmark::runSavePanel(request);
    // Cancelling the panel isn't cancelling Record: the loop tests the file again and asks again
    // if it is still there.
    if (chosen.empty()) continue;
    m_saveFolder = folderOf(chosen);
    m_fileName = nameOf(chosen);
    return true;
  }
  return true;
}

bool DeviceController::outsideOutPath() {
  if (m_saveFolder.empty() || m_fileName.empty()) {
    earmark::showAlert("", Tool::getMessage("Please select the target file!"),
                       buttonTitles({"OK"}));
    return false;
  }
  // Named as the schedule names its takes: an earlier take is never replaced.
  const std::string target = setFileExtName(joined(m_saveFolder, m_fileName));
  // The name is searched with its extension on. If it was free, freeName returns it unchanged and
  // m_fileName keeps the form the user gave it.
  const std::string free = outputpath::freeName(target);
  if (free != target) m_fileName = nameOf(free);
  return true;
}

void DeviceController::setOutPath() {
  earmark::PanelRequest request;
  // The folder of the last choice or take comes first; the field's folder serves until there is
  // one.
  request.directory =
      m_saveFolder.empty() ? folderOf(m_ui->m_stcOutFile->text().toStdString()) : m_saveFolder;
  const std::string chosen = earmark::runSavePanel(request);
  // A cancelled panel changes neither the members nor the field.
  if (chosen.empty()) return;
  m_saveFolder = folderOf(chosen);
  m_fileName = setFileExtName(nameOf(chosen));
  m_ui->m_stcOutFile->setText(QString::fromStdString(joined(m_saveFolder, m_fileName)));
}

void DeviceController::explore() {
  const std::string shown = m_ui->m_stcOutFile->text().toStdString();
  if (shown.empty()) return;
  // A false result is what brings up the alert; the path is handed over exactly as shown, without
  // adding an extension.
  if (!handOff(HandOffKind::RevealFile, shown)) {
    const std::string text =
        Tool::getString("NoFileErr", "The file [%@] doesn't not exist.", "status");
    earmark::showAlert("", formatWithText(text, shown), buttonTitles({"Ok"}));
  }
}

AudioStreamBasicDescription DeviceController::construcASBD() const {
  return construcASBD(*m_formats);
}

AudioStreamBasicDescription DeviceController::construcASBD(const DeviceFormatModel& formats) {
  return devicefile::fileFormatFor(formats.type(), formats.bitsValue(), formats.sampleRateValue(),
                                   formats.channelCount());
}
