#include "ApplicationsController.h"

#include "MprisWatcher.h"

#include "Alert.h"
#include "ConstString.h"
#include "DesktopControl.h"
#include "DesktopHandOff.h"
#include "JxAudioEngine.h"
#include "MessageText.h"
#include "Panels.h"
#include "ProcessList.h"
#include "TextFile.h"
#include "Tool.h"
#include "encoderProcesses.h"
#include "engineService.h"
#include "ui_MainWindow.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace {

bool exists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::exists(path, ec);
}

}  // namespace

ApplicationsController::ApplicationsController(Shell shell)
    : m_shell(std::move(shell)), m_core(this) {}

ApplicationsController::~ApplicationsController() {
  if (serviceStarting() && m_serviceStart.get() == 0) stopEngineService();
  if (m_serviceStart.valid()) m_serviceStart.wait();
}

namespace {
// The profile's key of the shortest track that gets a file of its own (seconds).
constexpr const char* kMinTrackSecondsKey = "oneFilePerTrackMinSeconds";
}  // namespace

void ApplicationsController::step(const std::string& name) {
  if (m_shell.step) m_shell.step(name);
}

// ---- The core's host -----------------------------------------------------------------

void ApplicationsController::postToMainThread(std::function<void()> call) {
  // Calls still queued when the controller goes are dropped.
  QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

void ApplicationsController::runMainThreadEvents(int millis) {
  QCoreApplication::processEvents(QEventLoop::AllEvents, millis);
}

void ApplicationsController::recordBinChanged() {
  if (m_shell.recordBinChanged) m_shell.recordBinChanged();
}

void ApplicationsController::recordingFailed(const std::string& file, bool serverLost,
                                             const std::string& why) {
  if (m_shell.recordingFailed) m_shell.recordingFailed(file, serverLost, why);
}

void ApplicationsController::alert(const std::string& text) {
  earmark::showAlert("", text, buttonTitles({"OK"}));
}

// ---- Start-up ----------------------------------------------------------------------

bool ApplicationsController::requestProcessInfo() {
  const earmark::ProcessInfo self = earmark::currentProcess();
  // Identities are taken before the question: a pid reused while it is open is never signalled.
  std::vector<earmark::ProcessInfo> others;
  for (const earmark::ProcessInfo& other : earmark::processList().running()) {
    if (other.pid == self.pid || other.uid != self.uid) continue;
    const bool sameProgram =
        (!self.executable.empty() && other.executable == self.executable) ||
        (!self.name.empty() && strcasecmp(other.name.c_str(), self.name.c_str()) == 0);
    if (!sameProgram) continue;
    // `earmark --record` and its like only talk to the running copy and exit.
    if (std::any_of(other.arguments.begin(), other.arguments.end(),
                    desktopcontrol::isControlOption))
      continue;
    others.push_back(other);
  }
  if (others.empty()) return true;
  const int pressed =
      earmark::showAlert(formatWithText(Tool::getMessage("%@ already Runing"), self.name),
                         Tool::getMessage("The Recorder is already running,quit and relaunch it?"),
                         buttonTitles({"Quit and Relaunch", "Cancel"}));
  if (pressed == 1) {
    m_shell.terminate(3);
    return false;
  }
  // The other copy quits as Quit does (it stops and finishes its recordings);
  // only what is still there after the wait is killed.
  endProcesses(others, kQuitWaitMillis);
  return true;
}

bool ApplicationsController::initAppTable() {
  step("app.formats");
  initAdvance();

  step("app.tableView");
  initTableView();
  m_ui->m_stcAppAudioFolder->setText(QString::fromStdString(getAppOutAudioPath()));
  updateBtnAppExpore();

  step("app.clearLostRegions");
  clearLostRegions(Tool::appSupportPath() + "/shmidtest.plist");

  step("app.startService");
  // The engine's connect waits for the audio server: it runs on a thread of its
  // own, and the rest of the set-up follows on the main thread once it answers.
  // The controller waits for the task before it goes, so the task's `this` holds.
  m_serviceStart = std::async(std::launch::async, [this, folder = Tool::exePath()] {
    const int result = startEngineService(folder);
    postToMainThread([this] { serviceAnswered(); });
    return result;
  });
  return true;
}

void ApplicationsController::serviceAnswered() {
  if (!m_serviceStart.valid() || m_bServiceStarted) return;
  if (m_serviceStart.get() != 0) {
    step("app.serviceFailed");
    alert(Tool::getMessage("Service failed to create"));
    m_shell.terminate(1);
    return;
  }
  m_bServiceStarted = true;

  step("app.clearEncoders");
  clearEncodeProcess();

  step("app.bufferManager");
  m_core.createPipeline();

  step("app.shareInstance");
  if (m_shell.published) m_shell.published();
  m_core.connectCallbacks();
  for (const auto& item : m_core.appItems()) registerWithEngine(item);

  step("app.outputFolder");
  getAppOutAudioPath();

  step("app.threads");
  m_core.startThreads();

  // The media players on the session bus; a stored length of at least a second; absent, the
  // default.
  const double minTrack = Tool::readProfile(kMinTrackSecondsKey).toReal(0);
  if (minTrack >= 1) m_core.setMinTrackSeconds(minTrack);
  m_players = std::make_unique<MprisWatcher>(m_core, [this] { reloadAppList(); });
}

bool ApplicationsController::serviceStarting() const {
  return m_serviceStart.valid() && !m_bServiceStarted;
}

void ApplicationsController::initTableView() {
  Ui::MainWindow& ui = *m_ui;
  // Columns: icon, name and status, format and profile, the row buttons, the check boxes.
  const int widths[] = {44, 260, 220, 44, 56, 64, 56, 56, 110, 100};
  for (int column = 0; column < ui.m_outlineView->columnCount() && column < 10; ++column)
    ui.m_outlineView->setColumnWidth(column, widths[column]);
  ui.m_outlineView->header()->setSectionResizeMode(2, QHeaderView::Stretch);
  ui.m_outlineView->setSelectionMode(QAbstractItemView::SingleSelection);
  const int binWidths[] = {320, 110, 110};
  for (int column = 0; column < 3; ++column)
    ui.m_tvRecordBin->setColumnWidth(column, binWidths[column]);
  ui.m_tvRecordBin->setRowCount(0);

  // An empty list says so, and how to fill it.
  auto* notice =
      new QLabel(tr("No application is added yet.\nUse \u201cAdd Application\u2026\u201d or drop a "
                    "program or desktop entry here."),
                 ui.m_outlineView->viewport());
  notice->setObjectName("m_stcEmptyList");
  notice->setAlignment(Qt::AlignCenter);
  notice->setEnabled(false);
  auto* layout = new QVBoxLayout(ui.m_outlineView->viewport());
  layout->addWidget(notice);
  notice->setVisible(ui.m_outlineView->topLevelItemCount() == 0);
  for (int column = 3; column < 9; ++column)
    ui.m_outlineView->headerItem()->setTextAlignment(column, Qt::AlignCenter);
  ui.m_outlineView->setDragDropMode(QAbstractItemView::DropOnly);

  addAppItemsfromFile();
  reloadAppList();
}

void ApplicationsController::initAdvance() {
  m_core.loadFormats();
  m_audioFormats.clear();
  m_dicAudioParam.clear();
  for (const auto& [format, set] : m_core.formats()) {
    m_audioFormats.push_back(format);
    auto& profiles = m_dicAudioParam[format];
    for (const auto& [guid, profile] : set->get_profiles()) {
      const wchar_t* name = profile.get_value(L"name");
      profiles[guid] = name ? name : L"";
    }
  }
}

void ApplicationsController::acceptDrops() {
  m_ui->m_outlineView->setAcceptDrops(true);
  m_ui->m_outlineView->setDragEnabled(true);
}

// ---- Shut-down -----------------------------------------------------------------------

void ApplicationsController::stopAppRecordings() {
  // The encoders get 10 s to close their files; only then do the worker
  // threads stop and is what is left killed.
  step("close.stopRecordings");
  m_core.stopRecordings();
  if (m_core.running()) {
    step("close.waitEncoders");
    m_core.waitForEncoders(kQuitWaitMillis);
  }
  m_core.stopWorkers();
}

void ApplicationsController::teardownAppRecording() {
  m_core.teardown();
  // A start still waiting for the server is waited for: what it set up is undone.
  if (serviceStarting() && m_serviceStart.get() == 0) m_bServiceStarted = true;
  if (m_bServiceStarted) {
    step("close.stopService");
    stopEngineService();
    m_bServiceStarted = false;
  }
}

void ApplicationsController::deallocAppRecord() { m_core.release(); }

// ---- Output folder ---------------------------------------------------------------------

std::string ApplicationsController::appAudioPathFile() {
  return Tool::appSupportPath() + "/" + ConstString::appAudioPathArchive();
}

std::string ApplicationsController::getAppItemsArchName() {
  return Tool::appSupportPath() + "/" + ConstString::AppItemsArchive();
}

std::string ApplicationsController::defaultAppOutAudioPath() { return Tool::musicDefaultPath(); }

std::string ApplicationsController::getAppOutAudioPath() {
  std::string folder = m_ui ? m_ui->m_stcAppAudioFolder->text().toStdString() : std::string();
  if (folder.empty()) {
    if (std::optional<std::string> stored = readTextFile(appAudioPathFile())) folder = *stored;
  }
  if (folder.empty()) folder = defaultAppOutAudioPath();
  m_core.setOutputFolder(folder);
  return folder;
}

void ApplicationsController::saveAppOutputFolder() {
  std::string folder;
  const std::string typed = m_ui ? m_ui->m_stcAppAudioFolder->text().toStdString() : std::string();
  if (exists(typed))
    folder = typed;
  else if (exists(m_core.outputFolder()))
    folder = m_core.outputFolder();
  writeTextFileAtomically(appAudioPathFile(), folder);
}

void ApplicationsController::btnAppBrowse() {
  earmark::PanelRequest request;
  request.title = "Browse";
  request.prompt = "Browse";
  request.directory = getAppOutAudioPath();
  request.chooseFiles = false;
  request.chooseDirectories = true;
  request.createDirectories = true;
  const std::vector<std::string> chosen = earmark::runOpenPanel(request);
  if (chosen.empty() || chosen.front().empty()) return;
  m_core.setOutputFolder(chosen.front());
  m_ui->m_stcAppAudioFolder->setText(QString::fromStdString(chosen.front()));
  m_ui->m_btnAppExplore->setEnabled(true);
}

void ApplicationsController::btnAppExpore() {
  const std::string folder = getAppOutAudioPath();
  if (!handOff(HandOffKind::OpenFolder, folder))
    earmark::showAlert("", handOffFailureText(HandOffKind::OpenFolder, folder),
                       buttonTitles({"OK"}));
}

void ApplicationsController::updateBtnAppExpore() {
  m_ui->m_btnAppExplore->setEnabled(exists(m_ui->m_stcAppAudioFolder->text().toStdString()));
}
