// MainControl(AppOps): application recording's start-up, the single-instance
// check, the output folder and the engine's callbacks.
#include "MainControl.h"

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
#include "bufferManager.h"
#include "kqAudioRecorderAppDelegate.h"
#include "ui_MainWindow.h"
#include "wide_text.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace {

MainControl* pMainControl = nullptr;

// Names of the engine's helper files inside the app folder.
const char kServiceName[] = "RaZozavIdadiziv";
const char kEncoderProgram[] = "DuVovavAdiriziDaravu";
const char* const kHelperLibraries[3] = {"dylib/CaptureHost.so", "dylib/CaptureHostTwo.so",
                                         "dylib/CaptureHook.so"};

bool exists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::exists(path, ec);
}

}  // namespace

// ---- Engine callbacks (engine threads) ------------------------------------------
// They reach application recording's core once it is set up; before that (and
// after the quit) chunks are refused and messages have nobody to tell.

namespace {
std::atomic<appRecorder*> g_recorder{nullptr};
}  // namespace

extern "C" void RecorderStatusStreamCallBackEx(uint32_t pathID, int32_t recordID, uint32_t,
                                               uint64_t ioProcID, uint32_t isMainRecord,
                                               uint32_t messageID) {
  if (appRecorder* recorder = g_recorder.load(std::memory_order_acquire))
    recorder->recorderStatusCallback(pathID, recordID, ioProcID, isMainRecord, messageID);
}

extern "C" int RecorderAudioDataOutputStreamCallBackEx(uint32_t pathID, int32_t recordID, uint32_t,
                                                       uint64_t ioProcID, uint32_t,
                                                       uint32_t isMainRecord, uint64_t timeStamp,
                                                       const AudioStreamBasicDescription* format,
                                                       const AudioBufferList* buffers) {
  appRecorder* recorder = g_recorder.load(std::memory_order_acquire);
  if (!recorder) return JX_AUDIO_CHUNK_REFUSED;
  return recorder->audioCallback(pathID, recordID, ioProcID, isMainRecord, timeStamp, format,
                                 buffers);
}

extern "C" void EncoderStatusStreamCallBackEx(uint32_t pathID, uint32_t encoderPID, uint64_t value,
                                              uint32_t messageID) {
  if (appRecorder* recorder = g_recorder.load(std::memory_order_acquire))
    recorder->encoderStatusCallback(pathID, encoderPID, value, messageID);
}

// ---- Start-up --------------------------------------------------------------------

MainControl* MainControl::shareInstance() { return pMainControl; }

bool MainControl::requestProcessInfo() {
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
    terminate(3);
    return false;
  }
  // The other copy quits as Quit does (it stops and finishes its recordings);
  // only what is still there after the wait is killed.
  endProcesses(others, kQuitWaitMillis);
  return true;
}

void MainControl::endProcesses(const std::vector<earmark::ProcessInfo>& processes, int waitMillis) {
  for (const earmark::ProcessInfo& p : processes) earmark::signalSameProcess(p, SIGTERM);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMillis);
  for (;;) {
    bool alive = false;
    for (const earmark::ProcessInfo& p : processes) alive = alive || earmark::isSameProcess(p);
    if (!alive || std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  for (const earmark::ProcessInfo& p : processes) earmark::signalSameProcess(p, SIGKILL);
}

bool MainControl::initAppTable() {
  step("app.formats");
  initAdvance();

  step("app.tableView");
  initTableView();
  m_stcAppAudioFolder->setText(QString::fromStdString(getAppOutAudioPath()));
  updateBtnAppExpore();

  step("app.clearLostRegions");
  const std::string regionList = Tool::appSupportPath() + "/shmidtest.plist";
  JxAudioRecordServer_ClearnLostShareMemory(regionList.c_str());

  step("app.startService");
  JxAudioEncoder_SetGlobalShareMemorySize(JX_AUDIO_SHARE_MEMORY_SIZE);
  // The engine keeps the texts' pointers while it runs: they live as long as the process.
  static std::string helpers[3], encoder;
  const std::string bundle = Tool::exePath();
  for (int i = 0; i < 3; ++i) helpers[i] = bundle + "/" + kHelperLibraries[i];
  encoder = bundle + "/" + kEncoderProgram;
  const JxAudioRecordServerParams params = {kServiceName,
                                            helpers[0].c_str(),
                                            helpers[1].c_str(),
                                            helpers[2].c_str(),
                                            &RecorderStatusStreamCallBackEx,
                                            &RecorderAudioDataOutputStreamCallBackEx,
                                            encoder.c_str(),
                                            &EncoderStatusStreamCallBackEx};
  if (JxAudioRecordServer_StartWithStreamAudioEncoder(&params) != 0) {
    step("app.serviceFailed");
    earmark::showAlert("", Tool::getMessage("Service failed to create"), buttonTitles({"OK"}));
    terminate(1);
    return false;
  }
  m_bServiceStarted = true;

  step("app.clearEncoders");
  clearEncodeProcess();

  step("app.bufferManager");
  m_bufferManager = std::make_unique<bufferManager>(
      static_cast<unsigned char*>(JxAudioEncodItemApp_GetUserShareMemoryIPCGlobalPtr()));
  if (!m_bufferManager->startSendThread())
    std::fprintf(stderr, "earmark: the send thread did not start\n");
  // Every hand-off to the main thread is queued: the engine calls back inside
  // its own calls. Calls still queued when the controller goes are dropped.
  m_appRecorder = std::make_unique<appRecorder>(
      m_bufferManager.get(), this, [this](std::function<void()> call) {
        QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
      });
  for (const auto& item : m_arrAppItem)
    if (item->m_pathID) m_appRecorder->items().bind(uint32_t(item->m_pathID), item);

  step("app.shareInstance");
  pMainControl = this;
  g_recorder.store(m_appRecorder.get(), std::memory_order_release);

  step("app.outputFolder");
  m_outAppDataPath = getAppOutAudioPath();

  step("app.threads");
  m_appRecorder->startThreads();
  return true;
}

void MainControl::initTableView() {
  Ui::MainWindow& ui = *m_ui;
  // Columns: icon, name and status, format and profile, then the row buttons.
  const int widths[] = {44, 260, 220, 44, 56, 64, 56, 56};
  for (int column = 0; column < ui.m_outlineView->columnCount() && column < 8; ++column)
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
  for (int column = 3; column < 8; ++column)
    ui.m_outlineView->headerItem()->setTextAlignment(column, Qt::AlignCenter);
  ui.m_outlineView->setDragDropMode(QAbstractItemView::DropOnly);

  addAppItemsfromFile();
  reloadAppList();
}

void MainControl::initAdvance() {
  m_appProfiles.clear();
  zq_load_format_table(m_appProfiles, zq_profile_use::app_recording);
  m_audioFormats.clear();
  m_dicAudioParam.clear();
  for (const auto& [format, set] : m_appProfiles) {
    m_audioFormats.push_back(format);
    auto& profiles = m_dicAudioParam[format];
    for (const auto& [guid, profile] : set->get_profiles()) {
      const wchar_t* name = profile.get_value(L"name");
      profiles[guid] = name ? name : L"";
    }
  }
}

void MainControl::clearEncodeProcess() {
  // Leftover encoders of a run that is gone: this app folder's encoder
  // program, our own user only. SIGTERM is their stop; what is left after the
  // wait is killed. This run has started none yet.
  const std::string encoder = Tool::exePath() + "/" + kEncoderProgram;
  const uid_t me = getuid();
  std::vector<earmark::ProcessInfo> leftovers;
  for (const earmark::ProcessInfo& p : earmark::processList().running()) {
    if (p.uid != me || p.pid == getpid()) continue;
    // By the executable only: argv[0] is whatever the process chose to call itself.
    if (p.executable != encoder) continue;
    // An encoder whose region still exists belongs to a run that is alive (another copy).
    auto region = std::find(p.arguments.begin(), p.arguments.end(), "--region");
    if (region != p.arguments.end() && std::next(region) != p.arguments.end()) {
      std::string name = *std::next(region);
      if (!name.empty() && name[0] == '/') name.erase(0, 1);
      if (!name.empty() && name.find('/') == std::string::npos && exists("/dev/shm/" + name))
        continue;
    }
    leftovers.push_back(p);
  }
  if (!leftovers.empty()) endProcesses(leftovers, kQuitWaitMillis);
}

// ---- Output folder -------------------------------------------------------------

std::string MainControl::appAudioPathFile() {
  return Tool::appSupportPath() + "/" + ConstString::appAudioPathArchive();
}

std::string MainControl::getAppItemsArchName() {
  return Tool::appSupportPath() + "/" + ConstString::AppItemsArchive();
}

std::string MainControl::defaultAppOutAudioPath() { return Tool::musicDefaultPath(); }

std::string MainControl::getAppOutAudioPath() {
  std::string folder =
      m_stcAppAudioFolder ? m_stcAppAudioFolder->text().toStdString() : std::string();
  if (folder.empty()) {
    if (std::optional<std::string> stored = readTextFile(appAudioPathFile())) folder = *stored;
  }
  if (folder.empty()) folder = defaultAppOutAudioPath();
  m_outAppDataPath = folder;
  return folder;
}

void MainControl::btnAppBrowse() {
  earmark::PanelRequest request;
  request.title = "Browse";
  request.prompt = "Browse";
  request.directory = getAppOutAudioPath();
  request.chooseFiles = false;
  request.chooseDirectories = true;
  request.createDirectories = true;
  const std::vector<std::string> chosen = earmark::runOpenPanel(request);
  if (chosen.empty() || chosen.front().empty()) return;
  m_outAppDataPath = chosen.front();
  m_stcAppAudioFolder->setText(QString::fromStdString(m_outAppDataPath));
  m_ui->m_btnAppExplore->setEnabled(true);
}

void MainControl::btnAppExpore() {
  const std::string folder = getAppOutAudioPath();
  if (!handOff(HandOffKind::OpenFolder, folder))
    earmark::showAlert("", handOffFailureText(HandOffKind::OpenFolder, folder),
                       buttonTitles({"OK"}));
}

void MainControl::updateBtnAppExpore() {
  m_ui->m_btnAppExplore->setEnabled(exists(m_stcAppAudioFolder->text().toStdString()));
}

void MainControl::deallocAppRecord() {
  if (pMainControl == this) pMainControl = nullptr;
  if (g_recorder.load() == m_appRecorder.get())
    g_recorder.store(nullptr, std::memory_order_release);
  m_appRecorder.reset();
  m_bufferManager.reset();
  m_appProfiles.clear();
}
