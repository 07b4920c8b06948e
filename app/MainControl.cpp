// MainControl core: start-up, shut-down and the window-wide actions.
#include "MainControl.h"

#include "About.h"
#include "Alert.h"
#include "ApplicationsController.h"
#include "ConstString.h"
#include "DesktopHandOff.h"
#include "JxAudioEngine.h"
#include "MainWindowFrame.h"
#include "MessageText.h"
#include "NoticesController.h"
#include "RecordBinController.h"
#include "RecordingEnd.h"
#include "Tool.h"
#include "TrayController.h"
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

#include <chrono>

namespace {

// Set by the applications controller through shell.published rather than by the constructor, so
// shareInstance returns null until then and again after the destructor.
MainControl* pMainControl = nullptr;

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Controls by outlet (object) name.
struct ToolTip {
  // The control is looked up with findChild, so this text must match the object name in the
  // window's form.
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

}  // namespace

// The order matters: the folders come first because the schedule's file path is built from the
// support path, and the device comes before the hot keys and the schedule, which both take a
// reference to it. Each step is reported to the observer by name, even where it has no work of its
// own.
MainControl::MainControl(kqAudioRecorderAppDelegate* delegate, StepObserver observer)
    : m_delegate(delegate), m_observer(std::move(observer)) {
  step("init.folders");
  Tool::setAppSuppportPath();
  Tool::setMusicDefaultPath();

  step("init.devices");
  // With its format model, volume pictures and default output folder.
  m_device = std::make_unique<DeviceController>();
  m_device->connectDevices();

  step("init.recorder");  // the device recorder is made at each Record

  step("init.hotkeys");
  m_hotKeys = std::make_unique<HotKeysController>(*m_device);

  step("init.images");  // the device's volume pictures came with it

  step("init.productProfile");
  m_profileVer = std::make_unique<CProfile>(Tool::exePath().c_str());

  step("init.schedule");
  m_schedule =
      std::make_unique<ScheduleController>(*m_device, Tool::appSupportPath() + "/schedule.arch");
  // A file a scheduled recording writes is not replaced by a recording by hand.
  m_device->setFileInUse([schedule = m_schedule.get()](const std::string& path) {
    // The lambda holds a plain pointer to the schedule, so the destructor clears this callback
    // before it destroys the schedule.
    return schedule->scheduleIsWriting(path);
  });

  step("init.transcoder");
  zq_encorder_init();

  step("init.state");
  m_editor = std::make_unique<EditorController>();
  ApplicationsController::Shell shell;
  shell.step = [this](const std::string& name) { step(name); };
  shell.terminate = [this](int exitCode) { terminate(exitCode); };
  shell.published = [this] { pMainControl = this; };
  // m_recordBin is made after m_applications because it needs the bin of its core. The callback
  // uses it unchecked and so must not run before the constructor is done.
  shell.recordBinChanged = [this] { m_recordBin->updateFileItems(); };
  shell.recordingFailed = [this](const std::string& file, bool serverLost, const std::string& why) {
    using notices::Event;
    // The notices exist from connectDesktop until the destructor starts; a failure outside that
    // time is not announced.
    if (m_notices)
      m_notices->tell({serverLost ? Event::ServerLost : Event::RecordingFailed, file, why});
  };
  m_applications = std::make_unique<ApplicationsController>(std::move(shell));
  m_recordBin = std::make_unique<RecordBinController>(m_applications->core().bin());
}

MainControl* MainControl::shareInstance() { return pMainControl; }

MainControl::~MainControl() {
  // The tray and the notices go first, since the tray refers to the device and the window and both
  // are fed by signals of the controllers taken down below.
  m_tray.reset();
  m_notices.reset();
  // This callback reads m_schedule, so it is removed before the schedule goes.
  m_device->setStateTimerWanted(nullptr);
  m_device->stopMonitor();
  m_device->setFileInUse(nullptr);
  m_schedule.reset();             // running scheduled recordings complete their files
  m_device->disconnectDevices();  // no more change notifications
  m_hotKeys.reset();              // its connection's end releases the grabs
  m_device->uninstallAudioTimer();
  m_profileVer.reset();
  m_device->rememberOutputFolder();
  m_device->releaseRecorder();  // stops a running device recording and completes its file
  // A controller that goes without a close (a failed start, tests) still stops the service.
  if (m_applications->serviceRunning()) m_applications->teardownAppRecording();
  // Another controller may have been published since; its pointer is left alone.
  if (pMainControl == this) pMainControl = nullptr;
  m_applications->deallocAppRecord();
  m_editor->clearAudioTable();
  About::releaseAbout();
  delete m_mainWnd.data();
}

void MainControl::step(const std::string& name) {
  if (m_observer) m_observer(name);
}

// Each controller is attached to the controls before awakeFromNib runs, because the awake steps
// fill and read them. awakeFromNib can end early with the application terminating, and in that
// case the tray and the notices are not made.
void MainControl::loadInterface() {
  auto* window = new QMainWindow;
  m_ui = std::make_unique<Ui::MainWindow>();
  m_ui->setupUi(window);
  m_mainWnd = window;
  m_tabView = m_ui->m_tabView;
  m_stcDuration = m_ui->m_stcDuration;
  // The controller is the window's delegate: it answers the close request.
  window->installEventFilter(this);
  m_delegate->setWindow(window);
  m_device->attach(*m_ui);
  m_schedule->attach(*m_ui, window);
  m_hotKeys->attach(*m_ui);
  m_editor->attach(*m_ui);
  // Each tick of the device's state timer runs a pass of the schedule's monitor first.
  connect(m_device.get(), &DeviceController::stateTimerTick, m_schedule.get(),
          &ScheduleController::monitorSchedule);
  m_device->setStateTimerWanted([this]() { return m_schedule->needsTicks(); });
  connectActions();
  awakeFromNib();
  if (!m_delegate->terminated()) connectDesktop();
}

// Runs last in the start-up, when the window and all the controllers it listens to exist. The tray
// gets its knowledge and its actions through the shell's callbacks, and so needs no access to this
// class.
void MainControl::connectDesktop() {
  TrayController::Shell shell;
  shell.recordings = [this] { return recordings(); };
  shell.stopAll = [this] { stopAllRecordings(); };
  shell.quit = [this] { m_delegate->terminate(0); };
  m_tray = std::make_unique<TrayController>(*m_device, m_mainWnd, std::move(shell));
  connect(m_device.get(), &DeviceController::stateTimerTick, m_tray.get(), &TrayController::update);
  // The state timer rests while nothing of the device records: application
  // recordings are told by their rows' changes.
  connect(m_applications.get(), &ApplicationsController::statusesChanged, m_tray.get(),
          &TrayController::update);

  m_notices = std::make_unique<NoticesController>(m_mainWnd, m_profileVer->GetAppName());
  NoticesController* notices = m_notices.get();
  using notices::Event;
  // The notices object is the connection's context, so Qt drops the connection when it is
  // destroyed and the captured pointer is not used afterwards.
  connect(m_schedule.get(), &ScheduleController::scheduleStarted, notices,
          [notices](const std::string& file) {
            notices->tell({Event::ScheduleStarted, file, ""});
          });
  connect(m_schedule.get(), &ScheduleController::scheduleEnded, notices,
          [notices](const std::string& file) {
            notices->tell({Event::ScheduleEnded, file, ""});
          });
  connect(m_schedule.get(), &ScheduleController::scheduleEndedByItself, notices,
          &NoticesController::recordingEndedByItself);
  connect(m_device.get(), &DeviceController::takeEndedByItself, notices,
          &NoticesController::recordingEndedByItself);
  connect(m_hotKeys.get(), &HotKeysController::takeSavedFromHotKey, notices,
          [notices](const std::string& file) {
            notices->tell({Event::HotKeyTake, file, ""});
          });
}

tray::Recordings MainControl::recordings() const {
  tray::Recordings now;
  now.device = m_device->recordingState();
  // The service is asked about first, and the short circuit keeps the item query from running
  // while there is no service. The same pair guards the other places that ask for application
  // recordings.
  now.applications =
      m_applications->serviceRunning() && JxAudioRecordItemApp_IsRecordItemAppHaseRecording();
  now.schedule = m_schedule && m_schedule->recording();
  return now;
}

// Covers the three sources that recordings() reports: the device, the schedule and the
// applications.
void MainControl::stopAllRecordings() {
  m_device->stop();
  if (m_schedule) m_schedule->stopRunningRecordings();
  if (m_applications->serviceRunning()) m_applications->stopAllRecordings();
}

void MainControl::connectActions() {
  Ui::MainWindow& ui = *m_ui;
  connect(ui.m_btnAbout, &QAbstractButton::clicked, this, &MainControl::about);
  connect(ui.m_btnHelp, &QAbstractButton::clicked, this, &MainControl::openHelp);
  connect(ui.m_btnWeb, &QAbstractButton::clicked, this, &MainControl::goURL);
  m_applications->connectWindow(ui, m_mainWnd);
  m_recordBin->connectWindow(ui);
  // Connected before the stored tab is restored, which is why restoreSelectedTab has to block the
  // signal.
  connect(ui.m_tabView, &QTabWidget::currentChanged, this, &MainControl::storeSelectedTab);

  auto* quit = new QAction(tr("Quit"), m_mainWnd);
  quit->setShortcut(QKeySequence::Quit);
  // Lets the shortcut work while another window of the application has the focus. The action is in
  // no menu here, so it must be added to the window to become active.
  quit->setShortcutContext(Qt::ApplicationShortcut);
  connect(quit, &QAction::triggered, this, [this]() { m_delegate->terminate(0); });
  m_mainWnd->addAction(quit);
}

// Brings the loaded window to life step by step. Two steps can refuse, the process check and the
// applications table, and each refusal skips all that follows; loadInterface then looks at the
// delegate to see whether the application is ending.
void MainControl::awakeFromNib() {
  step("awake.singleInstance");
  if (!m_applications->requestProcessInfo()) return;

  step("awake.deviceMenu");
  m_device->setDirection(1);

  step("awake.formatLists");
  m_device->initProfiles();

  step("awake.hotkeys");
  m_hotKeys->preInit();
  m_hotKeys->initHotKey();

  step("awake.timer");
  m_device->setVolImage();
  earmark::restoreWindowFrame(m_mainWnd);
  m_device->installAudioTimer();

  step("awake.title");
  m_mainWnd->setWindowTitle(qs(m_profileVer->GetAppName()));
  m_ui->m_btnWeb->setText(qs(m_profileVer->GetURL()));
  m_ui->m_btnWeb->setVisible(!m_profileVer->GetURL().empty());

  step("awake.toolTips");
  setToolTips();
  setDurationFont();

  step("awake.statusTexts");
  m_device->loadStatusTexts();

  step("awake.outputFile");
  m_device->showOutputFile();

  step("awake.tab");
  restoreSelectedTab();

  step("awake.appTable");
  if (!m_applications->initAppTable()) return;
  m_recordBin->restoreEntries();

  step("awake.editTable");
  m_editor->initEditAudioTable();

  step("awake.drop");
  m_applications->acceptDrops();
}

void MainControl::restoreSelectedTab() {
  const int count = m_tabView->count();
  const PlistValue stored = Tool::readProfile(ConstString::GetTableItemIndex());
  const bool numeric = stored.type() == PlistValue::Type::Integer;
  int64_t index = numeric ? stored.toInteger() : -1;
  // With four tabs a stored 7 is out of range, and a value that is not an integer counts as -1;
  // both select the first tab and replace the stored value with 0.
  if (!numeric || index < 0 || index >= count) {
    index = 0;
    Tool::writeProfile(ConstString::GetTableItemIndex(), PlistValue(int64_t{0}));
  }
  // Without the blocker, selecting the tab would call storeSelectedTab and write the value just
  // read.
  const QSignalBlocker quiet(m_tabView);
  m_tabView->setCurrentIndex(static_cast<int>(index));
}

void MainControl::storeSelectedTab(int index) {
  // Qt reports -1 when no tab is current; that is not worth remembering.
  if (index >= 0) Tool::writeProfile(ConstString::GetTableItemIndex(), PlistValue(int64_t{index}));
}

void MainControl::setToolTips() {
  // A name that is not found in the window is passed over without an error, so renaming a control
  // in the form silently costs it its tip.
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

// Returns an empty string on success and otherwise the reason for the refusal, which the caller
// reports. A refusal leaves the window and the selected tab as they were.
std::string MainControl::openInEditor(const std::string& absolutePath) {
  const std::string refused = m_editor->openFromOutside(absolutePath);
  if (!refused.empty() || !m_mainWnd) return refused;
  // This goes through currentChanged, so the Editor tab also becomes the remembered one.
  m_tabView->setCurrentWidget(m_ui->tabEditor);
  // show() alone leaves a minimised window minimised.
  if (m_mainWnd->isMinimized()) m_mainWnd->showNormal();
  m_mainWnd->show();
  m_mainWnd->raise();
  m_mainWnd->activateWindow();
  return refused;
}

// Returns false when there is no window or it is already visible, so the caller can tell whether
// anything was brought back. m_tray is used unchecked and exists once loadInterface has completed
// without terminating.
bool MainControl::showHiddenWindow() {
  if (!m_mainWnd || m_mainWnd->isVisible()) return false;
  m_tray->showWindow();
  return true;
}

void MainControl::goURL() {
  const std::string url = m_profileVer ? m_profileVer->GetURL() : std::string();
  if (!url.empty()) handOff(HandOffKind::WebPage, url);
}

// ---- Shut-down ----------------------------------------------------------------

bool MainControl::eventFilter(QObject* watched, QEvent* event) {
  // The event's type first: during the window's destruction its pointer no longer
  // converts to the window's type.
  if (event->type() == QEvent::Close && watched == m_mainWnd) {
    // Returning true keeps the event from the window, and ignore() tells Qt that the close was
    // refused. Hide does both as well, because the tray has already hidden the window and the
    // program goes on.
    switch (windowCloseAnswer()) {
      case CloseAnswer::Stay:
        event->ignore();
        return true;
      case CloseAnswer::Hide:
        m_tray->hideWindow();
        event->ignore();
        return true;
      case CloseAnswer::Close:
        break;
    }
    // Saving and teardown run while the window still exists, since its frame is read there.
    windowWillClose();
    event->accept();
    return false;
  }
  return QObject::eventFilter(watched, event);
}

// Asks just about application recordings; without one the close goes ahead unasked. Agreeing stops
// them here, before windowWillClose saves and tears down.
bool MainControl::windowShouldClose() {
  step("close.ask");
  if (!m_applications->serviceRunning() || !JxAudioRecordItemApp_IsRecordItemAppHaseRecording())
    return true;
  const std::string question =
      formatWithText(Tool::getString("recorderQuit", "", "Status"), m_profileVer->GetAppName());
  const int pressed = earmark::showAlert("", question, buttonTitles({"Cancel", "Quit"}));
  // The answer is the button's position, 0 for Cancel and 1 for Quit; any other value also keeps
  // the window open.
  if (pressed != 1) return false;
  m_applications->stopAppRecordings();
  return true;
}

MainControl::CloseAnswer MainControl::windowCloseAnswer() {
  const bool trayShown = m_tray && m_tray->shown();
  // The three-button question is put just when tray::closeQuestion calls for it from the tray's
  // state and the running recordings. Every other case falls back to the simpler question of
  // windowShouldClose.
  if (tray::closeQuestion(trayShown, recordings()) != tray::CloseQuestion::KeepQuitOrCancel)
    return windowShouldClose() ? CloseAnswer::Close : CloseAnswer::Stay;
  step("close.ask");
  const std::string question =
      formatWithText(Tool::getString("recorderKeepInTray",
                                     "%s is still recording. Keep recording in the tray with the "
                                     "window closed, or quit and stop every recording?",
                                     "Status"),
                     m_profileVer->GetAppName());
  const int pressed =
      earmark::showAlert("", question, buttonTitles({"Cancel", "Quit", "Keep Recording"}));
  if (pressed == tray::kKeepRecording) return CloseAnswer::Hide;
  if (pressed != tray::kQuit) return CloseAnswer::Stay;
  // Looked up after the answer, so a recording that ended while the question was open is not
  // stopped again. Scheduled recordings are stopped in windowWillClose and a device recording by
  // the destructor.
  if (m_applications->serviceRunning() && JxAudioRecordItemApp_IsRecordItemAppHaseRecording())
    m_applications->stopAppRecordings();
  return CloseAnswer::Close;
}

// The path for a termination signal: it stops and saves as a confirmed close does, but shows no
// question.
void MainControl::quitWithoutAsking() {
  if (m_applications->serviceRunning() && JxAudioRecordItemApp_IsRecordItemAppHaseRecording())
    m_applications->stopAppRecordings();
  // windowWillClose reaches the quit on the first close only; later calls return after saving, so
  // the delegate has to be told directly in that case.
  if (m_bFirstClose && m_applications->serviceRunning())
    windowWillClose();  // ends with the delegate's quit
  else
    m_delegate->terminate(0);
}

// The frame, the output folder and the items are saved on every call, while the teardown and the
// quit happen once.
void MainControl::windowWillClose() {
  step("close.save");
  if (m_mainWnd) earmark::saveWindowFrame(m_mainWnd);
  m_applications->saveAppOutputFolder();
  m_applications->saveAppItemstoFile();
  if (!m_bFirstClose) return;
  // Cleared before the teardown, so a close arriving during it saves again but does not start a
  // second teardown.
  m_bFirstClose = false;
  // Scheduled recordings end before the application service is torn down and the quit begins.
  if (m_schedule) m_schedule->stopScheduledRecordings();
  step("close.teardown");
  m_applications->teardownAppRecording();
  terminate(0);
}

void MainControl::terminate(int exitCode) { m_delegate->terminate(exitCode); }
