// The main controller: owns the main window, makes one controller per tab and
// wires them, and holds application recording. The tabs' controllers:
//   DeviceController.h               the Device tab: devices, formats, level,
//                                    record, pause and stop
//   ScheduleController.h             scheduled recordings of the Device tab
//   HotKeysController.h              the Hot keys tab
//   EditorController.h               the Editor tab
// Its own methods are split over source units:
//   MainControl.cpp                  core: start-up, shut-down, window-wide actions
//   MainControlAppOps.cpp            application recording: start-up, the
//                                    single-instance check, the output folder,
//                                    the engine's callbacks
// Everything here runs on the main thread unless a comment says otherwise.
#pragma once

#include "AudioTypes.h"
#include "DeviceController.h"
#include "EditorController.h"
#include "HotKeysController.h"
#include "ProcessList.h"
#include "ScheduleController.h"
#include "appRecorder.h"
#include "fileItem.h"
#include "mediaprofile_files.h"

#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

class About;
class bufferManager;
class fileItem;
class encodeParam;
class MyButtonCell;
class QTreeWidgetItem;
class CProfile;
class QAbstractButton;
class QCloseEvent;
class QLabel;
class QLineEdit;
class QTabWidget;
class QWidget;
class kqAudioRecorderAppDelegate;
namespace Ui {
class MainWindow;
}
namespace earmark {
class Thread;
}  // namespace earmark

class MainControl : public QObject, public appRecorderHost {
  Q_OBJECT

 public:
  // Told the name of each start-up and shut-down step as it runs.
  using StepObserver = std::function<void(const std::string& step)>;

  // init: per-user folders, product profile, transcoder, locks.
  explicit MainControl(kqAudioRecorderAppDelegate* delegate, StepObserver observer = nullptr);
  // dealloc.
  ~MainControl() override;

  // Builds the main window from its interface description, connects the
  // actions and runs awakeFromNib.
  void loadInterface();
  void awakeFromNib();

  // The controller once application recording is set up (pMainControl), else null.
  static MainControl* shareInstance();

  // The quit question: true when the window may close and the application end.
  bool windowShouldClose();
  // Saves and, on the first call, tears application recording down.
  void windowWillClose();
  // A quit asked by the system (SIGTERM at logout, Ctrl+C): nobody is there to
  // answer, so recordings are stopped as by "Quit" and the application ends.
  void quitWithoutAsking();

  // Window-wide actions.
  void about();
  void openHelp();
  void goURL();
  void setToolTips();
  void setDurationFont();

  // The tabs' controllers.
  DeviceController& device() const { return *m_device; }
  ScheduleController& schedule() const { return *m_schedule; }
  HotKeysController& hotKeys() const { return *m_hotKeys; }
  EditorController& editor() const { return *m_editor; }

  // Application recording (MainControlAppOps.cpp).
  // False when this process is to end (the user kept the other instance).
  bool requestProcessInfo();
  // SIGTERM to each, a wait until all ended (at most waitMillis), then SIGKILL
  // to those still there; identities are checked before every signal.
  static void endProcesses(const std::vector<earmark::ProcessInfo>& processes, int waitMillis);
  static constexpr int kQuitWaitMillis = 10000;
  bool initAppTable();
  void initAdvance();
  void initTableView();
  void clearEncodeProcess();
  std::string getAppOutAudioPath();
  void setAppOutAudioPath(const std::string& path) { m_outAppDataPath = path; }
  static std::string defaultAppOutAudioPath();
  static std::string appAudioPathFile();
  static std::string getAppItemsArchName();
  void saveAppItemstoFile();
  void btnAppBrowse();
  void btnAppExpore();
  void updateBtnAppExpore();
  void deallocAppRecord();

  // The application list (MainControlAppList.cpp). Row actions work on the
  // selected row; a click on a row's button selects that row first.
  void addApp();
  void removeApp();
  // Offers the paths to addAppItem until one is added; true when one was.
  bool acceptDrop(const std::vector<std::string>& paths);
  bool addAppItem(const std::string& path);
  bool addBundleItemData(const std::string& path, const std::string& format,
                         const std::string& guid, bool mute, bool emptyVoice, bool mix);
  void addAppItemsfromFile();
  void clickLoad();
  void clickRecord_Pause();
  void clickStop();
  void clickMute();
  void clickClearZero();
  void clickAdvance();
  int recordingCount() const;
  void reloadAppList();
  void selectAppRow(int row);
  std::shared_ptr<appItem> selectedAppItem() const;
  std::shared_ptr<appItem> pathIDNode(uint32_t pathID) const;
  const std::vector<std::shared_ptr<appItem>>& appItems() const { return m_arrAppItem; }

  // Engine events on the main thread (MainControlAppEvents.cpp).
  void handleRecorderStatus(const callBackData& event) override;
  void handleEncodeStatus(const callBackData& event) override;
  void lauchEncode(const std::shared_ptr<appItem>& item) override;
  void handleEncodeInterval() override;
  int updateRecordStatus(uint64_t pathID, uint64_t ioProcID, int messageID);
  void handStopRecord(uint64_t pathID, uint64_t ioProcID);
  std::unique_ptr<encodeParam> createEncodeParam(const appItem& item, const fileItem& entry) const;
  void addItemASBD(uint64_t pathID, const AudioStreamBasicDescription& asbd);
  void openEncoder(uint64_t pathID, uint64_t encodePID, uint64_t ioProcID);
  void closeEncoder(uint64_t pathID, uint64_t encodePID, uint64_t ioProcID);
  // Message 3: the encoder failed (value: kind << 32 | code); its close follows.
  void encoderFailed(uint64_t pathID, uint64_t encodePID, uint64_t value);
  std::string extName(const std::string& format) const;
  appRecorder* appRecorderCore() const { return m_appRecorder.get(); }

  // The record bin (MainControlRecordBin.cpp).
  void btnFilePlay();
  void btnFileReveal();
  void btnFileUp();
  void btnFileDown();
  void btnFileDelete();
  void updateFileItems();
  // A copy of the entries, for display and tests.
  std::vector<fileItem> fileItems();

  // Accessors used by the other units and by the callbacks.
  // m_bStopServer is written once (true) by the main thread at quit and read
  // without a lock by every worker loop of application recording.
  bool bStopServer() const { return m_bStopServer.load(std::memory_order_acquire); }
  void setM_bStopServer(bool stop) { m_bStopServer.store(stop, std::memory_order_release); }
  std::mutex& lockAppItem() { return m_lockAppItem; }
  std::mutex& lockFileItem() { return m_lockFileItem; }
  std::mutex& lockLauchEncoder() { return m_lockLauchEncoder; }
  bufferManager* getBufferManager() const { return m_bufferManager.get(); }

  QMainWindow* mainWindow() const { return m_mainWnd; }
  QTabWidget* tabView() const { return m_tabView; }
  const Ui::MainWindow& ui() const { return *m_ui; }
  CProfile* profileVer() const { return m_profileVer.get(); }
  const zq_formattable& appProfiles() const { return m_appProfiles; }
  bool serviceRunning() const { return m_bServiceStarted; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void step(const std::string& name);
  void connectActions();
  void restoreSelectedTab();
  void storeSelectedTab(int index);
  void saveAppOutputFolder();
  void teardownAppRecording();
  void stopAppRecordings();
  void cancelSendThread();
  void killActiveEncoders();
  void connectAppActions();
  bool appListDropEvent(QEvent* event);
  void fillAppRow(QTreeWidgetItem* row, appItem& item);
  void appRowButtonClicked(int row, int column);
  void appMuteToggled(QTreeWidgetItem* row, int column);
  std::string reserveOutputFile(appItem& item, fileItem& entry);
  // Ends the recording entry of the encoder; its file name.
  std::string finishFileEntry(uint64_t pathID, uint64_t encodePID);
  void waitForEncoders(int timeoutMillis);
  // Ends the application: asks the delegate as a quit would.
  void terminate(int exitCode);

  kqAudioRecorderAppDelegate* m_delegate;
  StepObserver m_observer;

  // Window and common controls (outlets of the interface description).
  std::unique_ptr<Ui::MainWindow> m_ui;
  QPointer<QMainWindow> m_mainWnd;
  QTabWidget* m_tabView = nullptr;
  QLabel* m_stcDuration = nullptr;
  QLineEdit* m_stcAppAudioFolder = nullptr;
  std::unique_ptr<CProfile> m_profileVer;

  // The tabs' controllers. The schedule and the hot keys use the device's:
  // declared after it, they are destroyed before it.
  std::unique_ptr<DeviceController> m_device;
  std::unique_ptr<ScheduleController> m_schedule;
  std::unique_ptr<HotKeysController> m_hotKeys;
  std::unique_ptr<EditorController> m_editor;

  // Application recording.
  zq_formattable m_appProfiles;
  // Display lists of m_appProfiles: format names in table order; per format, GUID -> profile name.
  std::vector<std::wstring> m_audioFormats;
  std::map<std::wstring, std::map<std::wstring, std::wstring>> m_dicAudioParam;
  std::string m_outAppDataPath;
  std::unique_ptr<bufferManager> m_bufferManager;
  std::atomic<bool> m_bStopServer{false};
  std::mutex m_lockLauchEncoder, m_lockAppItem, m_lockFileItem;
  bool m_bServiceStarted = false;
  bool m_bAppListLoaded = false;
  std::vector<std::shared_ptr<appItem>> m_arrAppItem;
  std::vector<std::unique_ptr<fileItem>> m_arrFileItem;  // m_lockFileItem
  std::unique_ptr<appRecorder> m_appRecorder;
  MyButtonCell* m_buttonCell = nullptr;
  bool m_bFillingList = false;
  // Encoder failures already told, by encoder process.
  std::map<uint64_t, std::string> m_encoderFailures;
  // Paths whose recording the engine ended because the audio server went
  // (recorder message 11): told when their encoder has closed the file.
  std::set<uint64_t> m_serverLostPaths;
  bool m_bFirstClose = true;  // windowWillClose tears down only once
};
