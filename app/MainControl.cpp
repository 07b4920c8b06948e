// MainControl core: start-up, shut-down and the window-wide actions.
#include "MainControl.h"

#include "About.h"
#include "Alert.h"
#include "ConstString.h"
#include "DCAudioFileRecorder.h"
#include "DesktopHandOff.h"
#include "DeviceFormatModel.h"
#include "EditorState.h"  // complete for the editor state member
#include "Images.h"
#include "InputMonitor.h"
#include "JxAudioEngine.h"
#include "MainWindowFrame.h"
#include "MessageText.h"
#include "SaveFolder.h"
#include "TextFile.h"
#include "Tool.h"
#include "bufferManager.h"
#include "ffmpeg.h"
#include "kqAudioRecorderAppDelegate.h"
#include "ui_MainWindow.h"
#include "zqprofile.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMainWindow>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>

#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace {

// Reference clock of the device-recording times, in seconds.
double now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Controls by outlet (object) name.
struct ToolTip {
  const char* control;
  const char* key;
  const char* fallback;
};

// Localised from table "ToolTips".
const ToolTip kToolTips[] = {
    {"m_btnRecord", "Record", "Record"},
    {"m_btnPause", "Pause", "Pause"},
    {"m_btnStop", "Stop", "Stop"},
    {"m_btnTime", "Time", "Time"},
    {"m_btnAbout", "About", "About"},
    {"m_btnHelp", "Help", "Help"},
    {"m_btnFilePlay", "playback", "Playback the selected file"},
    {"m_btnFileReveal", "Reveal", "Show selection in the finder"},
    {"m_btnFileUp", "upward", "Move the selected files upward"},
    {"m_btnFileDown", "downward", "Move the selected files downward"},
    {"m_btnFileDelete", "delete", "Delete the selected files"},
};

struct FixedToolTip {
  const char* control;
  const char* text;
};

// The editor's buttons are not localised.
const FixedToolTip kEditorToolTips[] = {
    {"m_edtPlay", "Play"},
    {"m_edtPause", "Pause"},
    {"m_edtStop", "Stop"},
    {"m_edtCutStart", "Set start point"},
    {"m_edtCutEnd", "Set end point"},
    {"m_edtTrim", "Select"},
    {"m_edtPlayClip", "Play marked clips"},
};

const char* const kVolumeImages[4] = {"silent.png", "loud.png", "louder.png", "loudest.png"};

}  // namespace

MainControl::MainControl(kqAudioRecorderAppDelegate* delegate, StepObserver observer)
    : m_delegate(delegate), m_observer(std::move(observer)) {
  step("init.folders");
  Tool::setAppSuppportPath();
  Tool::setMusicDefaultPath();

  step("init.devices");
  m_bInitted = false;
  deviceUIDs.clear();
  connectDevices();

  step("init.recorder");
  m_status = 0;
  m_saveFolder.clear();
  m_fileName.clear();
  m_formats = std::make_unique<DeviceFormatModel>();

  step("init.hotkeys");
  m_hotKeyFile = std::make_unique<HotKeyFile>();

  step("init.images");
  for (int i = 0; i < 4; ++i) m_volPic[i] = imageNamed(kVolumeImages[i]);

  step("init.productProfile");
  m_profileVer = std::make_unique<CProfile>(Tool::exePath().c_str());

  m_duration = 0;

  step("init.schedule");
  m_scheduleFile = Tool::appSupportPath() + "/schedule.arch";
  m_arrSchedule = readScheduleFile(m_scheduleFile);

  step("init.transcoder");
  zq_encorder_init();

  step("init.state");
  m_defaultFolder = std::make_unique<SaveFolder>();
  m_outAppDataPath.clear();
  m_dicAudioParam.clear();
  m_bStopServer = false;
}

MainControl::~MainControl() {
  m_monitor.reset();
  m_arrSchedule.clear();  // running scheduled recordings complete their files
  m_devices.reset();      // no more change notifications
  delete m_hotKeyNotifier;
  m_hotKeyNotifier = nullptr;
  m_hotKeyService.reset();  // its connection's end releases the grabs
  uninstallAudioTimer();
  m_profileVer.reset();
  if (m_ui && !m_ui->m_stcOutFile->text().isEmpty()) {
    const std::string shown = m_ui->m_stcOutFile->text().toStdString();
    const size_t slash = shown.rfind('/');
    if (slash != std::string::npos && slash > 0)
      m_defaultFolder->writeFolder(shown.substr(0, slash));
  }
  m_defaultFolder.reset();
  m_audioFileRecorder.reset();  // stops a running device recording and completes its file
  // A controller that goes without a close (a failed start, tests) still stops the service.
  if (m_bServiceStarted) teardownAppRecording();
  deallocAppRecord();
  clearAudioTable();
  About::releaseAbout();
  delete m_mainWnd.data();
}

void MainControl::step(const std::string& name) {
  if (m_observer) m_observer(name);
}

void MainControl::loadInterface() {
  auto* window = new QMainWindow;
  m_ui = std::make_unique<Ui::MainWindow>();
  m_ui->setupUi(window);
  m_mainWnd = window;
  m_tabView = m_ui->m_tabView;
  m_stcStatus = m_ui->m_stcStatus;
  m_stcDuration = m_ui->m_stcDuration;
  m_stcAppAudioFolder = m_ui->m_stcAppAudioFolder;
  // The controller is the window's delegate: it answers the close request.
  window->installEventFilter(this);
  m_delegate->setWindow(window);
  connectActions();
  awakeFromNib();
}

void MainControl::connectActions() {
  Ui::MainWindow& ui = *m_ui;
  connect(ui.m_btnAbout, &QAbstractButton::clicked, this, &MainControl::about);
  connect(ui.m_btnHelp, &QAbstractButton::clicked, this, &MainControl::openHelp);
  connect(ui.m_btnWeb, &QAbstractButton::clicked, this, &MainControl::goURL);
  connect(ui.m_volSld, &QAbstractSlider::valueChanged, this, &MainControl::doVolumeSlider);
  connect(ui.m_chkMonitor, &QAbstractButton::toggled, this, &MainControl::updateMonitor);
  connect(ui.m_btnAppBrowse, &QAbstractButton::clicked, this, &MainControl::btnAppBrowse);
  connectAppActions();
  connect(ui.m_btnAppExplore, &QAbstractButton::clicked, this, &MainControl::btnAppExpore);
  connect(ui.m_stcAppAudioFolder, &QLineEdit::textChanged, this, &MainControl::updateBtnAppExpore);
  connect(ui.m_btnRecord, &QAbstractButton::clicked, this, &MainControl::record);
  connect(ui.m_btnPause, &QAbstractButton::clicked, this, &MainControl::pause);
  connect(ui.m_btnStop, &QAbstractButton::clicked, this, &MainControl::stop);
  connect(ui.m_btnOutPath, &QAbstractButton::clicked, this, &MainControl::setOutPath);
  connect(ui.m_btnExpore, &QAbstractButton::clicked, this, &MainControl::explore);
  connect(ui.m_btnTime, &QAbstractButton::clicked, this, &MainControl::time);
  connect(ui.deviceNameMenu, &QComboBox::activated, this, &MainControl::doDeviceMenu);
  connect(ui.deviceSourceMenu, &QComboBox::activated, this, &MainControl::doDeviceSourceMenu);
  connect(ui.m_comOutType, &QComboBox::activated, this, &MainControl::changeType);
  connect(ui.m_comOutBits, &QComboBox::activated, this, &MainControl::changeBits);
  connect(ui.m_comOutRate, &QComboBox::activated, this, &MainControl::changeRate);
  connect(ui.m_comOutChannel, &QComboBox::activated, this, &MainControl::changeChannel);
  connect(ui.m_tabView, &QTabWidget::currentChanged, this, &MainControl::storeSelectedTab);

  auto* quit = new QAction(tr("Quit"), m_mainWnd);
  quit->setShortcut(QKeySequence::Quit);
  quit->setShortcutContext(Qt::ApplicationShortcut);
  connect(quit, &QAction::triggered, this, [this]() { m_delegate->terminate(0); });
  m_mainWnd->addAction(quit);
}

void MainControl::awakeFromNib() {
  step("awake.singleInstance");
  if (!requestProcessInfo()) return;

  step("awake.deviceMenu");
  setDirection(1);

  step("awake.formatLists");
  initProfiles();

  step("awake.hotkeys");
  preInit();
  initHotKey();

  step("awake.timer");
  setVolImage();
  earmark::restoreWindowFrame(m_mainWnd);
  installAudioTimer();

  step("awake.title");
  m_mainWnd->setWindowTitle(qs(m_profileVer->GetAppName()));
  m_ui->m_btnWeb->setText(qs(m_profileVer->GetURL()));
  m_ui->m_btnWeb->setVisible(!m_profileVer->GetURL().empty());

  step("awake.toolTips");
  setToolTips();
  setDurationFont();

  step("awake.statusTexts");
  m_strReady = Tool::getString("Ready", "Ready", "status");
  m_strRecording = Tool::getString("Recording", "Recording", "status");
  m_strPause = Tool::getString("Pause", "Pause", "status");
  m_stcStatus->setText(qs(statusLine(m_strReady)));

  step("awake.outputFile");
  m_defaultFolder->setExtName(outputExtName());
  m_ui->m_stcOutFile->setText(qs(m_defaultFolder->outFileName()));

  step("awake.tab");
  restoreSelectedTab();

  step("awake.appTable");
  if (!initAppTable()) return;

  step("awake.editTable");
  initEditAudioTable();

  step("awake.drop");
  m_ui->m_outlineView->setAcceptDrops(true);
  m_ui->m_outlineView->setDragEnabled(true);
}

void MainControl::restoreSelectedTab() {
  const int count = m_tabView->count();
  const PlistValue stored = Tool::readProfile(ConstString::GetTableItemIndex());
  const bool numeric = stored.type() == PlistValue::Type::Integer;
  int64_t index = numeric ? stored.toInteger() : -1;
  if (!numeric || index < 0 || index >= count) {
    index = 0;
    Tool::writeProfile(ConstString::GetTableItemIndex(), PlistValue(int64_t{0}));
  }
  const QSignalBlocker quiet(m_tabView);
  m_tabView->setCurrentIndex(static_cast<int>(index));
}

void MainControl::storeSelectedTab(int index) {
  if (index >= 0) Tool::writeProfile(ConstString::GetTableItemIndex(), PlistValue(int64_t{index}));
}

void MainControl::setToolTips() {
  for (const ToolTip& t : kToolTips)
    if (auto* control = m_mainWnd->findChild<QWidget*>(t.control))
      control->setToolTip(qs(Tool::getString(t.key, t.fallback, "ToolTips")));
  for (const FixedToolTip& t : kEditorToolTips)
    if (auto* control = m_mainWnd->findChild<QWidget*>(t.control)) control->setToolTip(t.text);
}

void MainControl::setDurationFont() {
  // "Verdana-Bold"; fontconfig substitutes a bold sans face where Verdana is missing.
  QFont font("Verdana", 17, QFont::Bold);
  font.setStyleHint(QFont::SansSerif);
  m_stcDuration->setFont(font);
}

void MainControl::setCtlEnable(QWidget* control, bool enable) {
  if (control && control->isEnabled() != enable) control->setEnabled(enable);
}

void MainControl::about() {
  About* about = About::getAbout(m_profileVer.get());
  about->show();
}

void MainControl::openHelp() {
  const std::string page = Tool::exePath() + "/help/index.html";
  if (!handOff(HandOffKind::HelpPage, page)) {
    const std::string text =
        Tool::getString("HelpMissing", "The help page [%@] could not be opened.", "status");
    earmark::showAlert("", formatWithText(text, page), buttonTitles({"OK"}));
  }
}

void MainControl::goURL() {
  const std::string url = m_profileVer ? m_profileVer->GetURL() : std::string();
  if (!url.empty()) handOff(HandOffKind::WebPage, url);
}

// ---- Device-recording state timer and volume picture --------------------------

void MainControl::installAudioTimer() {
  uninstallAudioTimer();
  m_audioTimer = new QTimer(this);
  m_audioTimer->setInterval(200);
  connect(m_audioTimer, &QTimer::timeout, this, &MainControl::updateAudioState);
  m_audioTimer->start();
}

void MainControl::uninstallAudioTimer() {
  delete m_audioTimer;
  m_audioTimer = nullptr;
}

void MainControl::updateAudioState() {
  monitorSchedule();
  // A take starts with its first audio: a source waking from suspend (a USB
  // microphone, a new remap source) may deliver a second or two after Record.
  if (m_status == 1 && m_duration == 0 && m_audioFileRecorder &&
      m_audioFileRecorder->capturedFrames() == 0)
    m_intervalStart = now();
  if (m_status == 1)
    m_stcDuration->setText(qs(stringFromTimeInterval(now() + m_duration - m_intervalStart)));
  setCtlEnable(m_ui->m_btnRecord, m_status == 0 || m_status == 2);
  setCtlEnable(m_ui->m_btnPause, m_status == 1);
  setCtlEnable(m_ui->m_btnStop, m_status == 1 || m_status == 2);
  if (m_status != m_reportedStatus) {
    m_reportedStatus = m_status;
    emit recordingStateChanged(m_status);
  }
}

std::string MainControl::stringFromTimeInterval(double seconds) {
  const long total = seconds > 0 ? static_cast<long>(seconds) : 0;
  char text[32];
  std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", total / 3600, (total / 60) % 60,
                total % 60);
  return text;
}

float MainControl::vol() const {
  const QSlider* slider = m_ui->m_volSld;
  const double range = slider->maximum() - slider->minimum();
  if (range <= 0) return 1.0f;
  return static_cast<float>((slider->value() - slider->minimum()) / range);
}

void MainControl::setVolImage() {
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

// ---- Shut-down ----------------------------------------------------------------

bool MainControl::eventFilter(QObject* watched, QEvent* event) {
  // The event's type first: while the window is destroyed, its widgets no longer
  // are of their types (the list view cannot be asked for its viewport).
  const QEvent::Type type = event->type();
  const bool dragOrDrop =
      type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop;
  if (dragOrDrop && m_ui && watched == m_ui->m_outlineView->viewport() && appListDropEvent(event))
    return true;
  if (type == QEvent::Close && watched == m_mainWnd) {
    if (!windowShouldClose()) {
      event->ignore();
      return true;
    }
    windowWillClose();
    event->accept();
    return false;
  }
  return QObject::eventFilter(watched, event);
}

bool MainControl::windowShouldClose() {
  step("close.ask");
  if (!m_bServiceStarted || !JxAudioRecordItemApp_IsRecordItemAppHaseRecording()) return true;
  const std::string question =
      formatWithText(Tool::getString("recorderQuit", "", "Status"), m_profileVer->GetAppName());
  const int pressed = earmark::showAlert("", question, buttonTitles({"Cancel", "Quit"}));
  if (pressed != 1) return false;
  stopAppRecordings();
  return true;
}

void MainControl::stopAppRecordings() {
  // Nothing recorded is lost at quit: the engine stops capturing, what it
  // delivered reaches the paths, the paths are flushed and the encoders are
  // told to finish; they get 10 s to close their files. Only then do the
  // worker threads stop and is what is left killed.
  step("close.stopRecordings");
  JxAudioRecordItemApp_SetRecordItemAppStopAllRecord();
  if (m_appRecorder) {
    m_appRecorder->drainCallbacks();
    for (const auto& item : m_arrAppItem) {
      if (!item->m_pathID || item->encoderStatus() == kEncoderNone) continue;
      if (m_bufferManager) m_bufferManager->flushPath(item->m_pathID);
      item->m_bStopPending = true;
      item->m_bStopAsked = true;
    }
    for (const RecordArray& entry : m_appRecorder->active().getVector())
      if (m_bufferManager) m_bufferManager->setStopEncode(entry.pathID, true);
    step("close.waitEncoders");
    waitForEncoders(kQuitWaitMillis);
  }
  setM_bStopServer(true);
  if (m_appRecorder) m_appRecorder->stopThreads();
  cancelSendThread();
}

void MainControl::waitForEncoders(int timeoutMillis) {
  auto busy = [this] {
    if (m_appRecorder->active().encodeCount() > 0) return true;
    for (const auto& item : m_arrAppItem)
      if (item->encoderStatus() != kEncoderNone) return true;
    return false;
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMillis);
  while (busy() && std::chrono::steady_clock::now() < until)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void MainControl::quitWithoutAsking() {
  if (m_bServiceStarted && JxAudioRecordItemApp_IsRecordItemAppHaseRecording()) stopAppRecordings();
  if (m_bFirstClose && m_bServiceStarted)
    windowWillClose();  // ends with the delegate's quit
  else
    m_delegate->terminate(0);
}

void MainControl::windowWillClose() {
  step("close.save");
  if (m_mainWnd) earmark::saveWindowFrame(m_mainWnd);
  saveAppOutputFolder();
  saveAppItemstoFile();
  if (!m_bFirstClose) return;
  m_bFirstClose = false;
  stopScheduledRecordings();
  step("close.teardown");
  teardownAppRecording();
  terminate(0);
}

void MainControl::saveAppOutputFolder() {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::string folder;
  const std::string typed =
      m_stcAppAudioFolder ? m_stcAppAudioFolder->text().toStdString() : std::string();
  if (!typed.empty() && fs::exists(typed, ec))
    folder = typed;
  else if (!m_outAppDataPath.empty() && fs::exists(m_outAppDataPath, ec))
    folder = m_outAppDataPath;
  writeTextFileAtomically(appAudioPathFile(), folder);
}

void MainControl::cancelSendThread() {
  if (m_bufferManager) m_bufferManager->stopSendThread();
}

void MainControl::killActiveEncoders() {
  if (!m_appRecorder) return;
  std::vector<uint32_t> encoders;
  m_appRecorder->active().getEncodeIDs(0, encoders);
  for (uint32_t pid : encoders) earmark::processList().sendSignal(pid_t(pid), SIGKILL);
}

void MainControl::teardownAppRecording() {
  setM_bStopServer(true);
  if (m_appRecorder) m_appRecorder->stopThreads();
  std::this_thread::sleep_for(std::chrono::microseconds(30));
  cancelSendThread();
  while (m_bufferManager && !m_bufferManager->isThreadFinished()) {
    cancelSendThread();
    std::this_thread::sleep_for(std::chrono::microseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::microseconds(30));
  killActiveEncoders();
  // The buffer manager works in the engine's shared region: it goes before the region does.
  m_bufferManager.reset();
  if (m_bServiceStarted) {
    step("close.stopService");
    JxAudioRecordItemApp_RemoveAllRecordItemApps();
    JxAudioRecordServer_Stop();
    m_bServiceStarted = false;
  }
}

void MainControl::terminate(int exitCode) { m_delegate->terminate(exitCode); }
