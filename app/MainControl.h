// The main controller: owns the main window and the state of every recording
// feature, and hands work from other threads to the main thread. Its methods
// are split over source units by tab:
//   MainControl.cpp                  core: start-up, shut-down, window-wide actions
//   MainControlAppOps.cpp            application recording: start-up, the
//                                    single-instance check, the output folder,
//                                    the engine's callbacks
//   MainControlDevice.cpp            device recording: the output format lists
//                                    and the output file's extension
//   MainControlDeviceMenu.cpp        device recording: the device and data-source
//                                    menus over the audio server's input devices
//   MainControlDeviceRecording.cpp   device recording: record, pause and stop
//                                    through DCAudioFileRecorder, the file checks
//   MainControlEditOps.cpp           the editor tab's start-up and shut-down
// Everything here runs on the main thread unless a comment says otherwise.
#pragma once

#include "AudioDevices.h"
#include "AudioTypes.h"
#include "HotKeyFile.h"
#include "HotKeyService.h"
#include "KeyCode.h"
#include "MySchedule.h"
#include "ProcessList.h"
#include "appRecorder.h"
#include "fileItem.h"
#include "mediaprofile_files.h"

#include <QMainWindow>
#include <QObject>
#include <QPixmap>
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
class VideoInfo;
struct editRunEnd;
struct waveformPeaks;
class DCAudioFileRecorder;
class DeviceFormatModel;
struct InputMonitor;
class RecordingEndNotice;
struct RecordingEnd;
class bufferManager;
class fileItem;
class encodeParam;
class MyButtonCell;
class QTreeWidgetItem;
class CProfile;
class SaveFolder;
class QAbstractButton;
class QCloseEvent;
class QLabel;
class QLineEdit;
class QSocketNotifier;
class QTabWidget;
class QTimer;
class QWidget;
class kqAudioRecorderAppDelegate;
class timing;
namespace Ui {
class MainWindow;
}
namespace earmark {
class Movie;
class Thread;
}  // namespace earmark
struct EditorState;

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
  // Touches the control only when its state differs.
  static void setCtlEnable(QWidget* control, bool enable);

  // Device-recording state timer and volume picture.
  void installAudioTimer();
  void uninstallAudioTimer();
  void updateAudioState();
  void setVolImage();
  float vol() const;
  // The slider moved by the user: sets the chosen device's volume at once.
  void doVolumeSlider();
  // The slider shows the chosen device's volume (it follows the device's events).
  void showDeviceVolume();
  // "Monitor input": one stream for the level meter while not recording, on
  // the chosen device, open only while the check box is on.
  void updateMonitor();
  void stopMonitor();
  bool monitoring() const { return m_monitor != nullptr; }
  // The level meter's 25 Hz tick while a recording or the monitor feeds it.
  void updateMeter();
  static std::string stringFromTimeInterval(double seconds);

  // Device menu and data sources (MainControlDeviceMenu.cpp).
  void setDirection(int direction);
  void audioHardwareDeviceListDidChangeNotification();
  void audioHardwareDeviceListDidChange();
  void selectDevice(std::optional<earmark::AudioDeviceInfo> device);
  void selectDeviceByUID(const std::string& uid);
  std::optional<earmark::AudioDeviceInfo> defaultDevice() const;
  void audioDeviceSourceDidChange();
  void doDeviceMenu(int index);
  void doDeviceSourceMenu(int index);
  // A saved device by its source name (indices change across server restarts):
  // the device when it is there, else the default input with fellBack set.
  struct DeviceLookup {
    std::optional<earmark::AudioDeviceInfo> device;
    bool fellBack = false;
  };
  DeviceLookup lookUpDevice(const std::string& sourceName) const;
  // The start's connect to the audio server has not ended yet: the device
  // list is empty until it does.
  bool waitingForAudioServer() const;
  // The status line for `base` (ready or recording texts), naming the device
  // actually used when the user's choice is not available.
  std::string statusLine(const std::string& base) const;
  // The identifier of the current device's data source of that title, or 0xFFFFFFFF.
  uint32_t getDataSource(const std::string& title) const;
  const std::vector<std::string>& deviceUIDList() const { return deviceUIDs; }
  const std::optional<earmark::AudioDeviceInfo>& chosenDevice() const { return m_myDevice; }

  // Device recording (MainControlDeviceRecording.cpp).
  // The Record button: an output file that exists already is asked about.
  void record();
  // Record from outside the window (the bus, the hot keys): nothing is asked and
  // nothing is overwritten; a taken name becomes the next free numbered name.
  void recordFromOutside();
  void pause();
  void stop();
  // 0 or the recorder's status; *error gets the recorder's reason when it has one.
  int startRecording(std::string* error = nullptr);
  // Stops and completes the device recording; its Stop() result, with the
  // recorder's reason in *why when that is not 0.
  int stopRecording(std::string* why = nullptr);
  // The reason shown for a recorder status that came without a text.
  static std::string recordFailureText(int status);
  // A recording that ended by itself (RecordingEnd.h), on the main thread:
  // `recording` is the serial it was started with; reports of earlier or
  // already stopped recordings are ignored. Stops as Stop does, then alerts.
  void recordingEndedByItself(uint64_t recording, const RecordingEnd& end);
  // Routes a recorder's end notice to recordingEndedByItself for the current recording.
  void watchRecordingEnd(RecordingEndNotice& notice);
  uint64_t recordingSerial() const { return m_recordingSerial; }
  bool outPathIsCorrect();
  // Its counterpart for a record from outside the window: never asks.
  bool outsideOutPath();
  void recordTake(bool fromOutside);
  void setOutPath();
  void explore();
  AudioStreamBasicDescription construcASBD() const;
  // The file format of a format model's choices (the schedule window's too).
  static AudioStreamBasicDescription construcASBD(const DeviceFormatModel& formats);
  int recordingState() const { return m_status; }
  DCAudioFileRecorder* recorder() const { return m_audioFileRecorder.get(); }

  // Device-recording format lists (MainControlDevice.cpp).
  void initProfiles();
  void changeType();
  void changeBits();
  void changeRate();
  void changeChannel();
  // Shows the model's lists and choices in the four menus.
  void showFormatLists();
  QStringList bits() const;
  QStringList SampleRate() const;
  QStringList channels() const;
  int textToNum(const std::string& text) const;
  std::string numToText(int count) const;
  // The chosen type's extension ("aac" answered as "m4a"); empty when none.
  std::string outputExtName() const;
  std::string setFileExtName(const std::string& name) const;
  const zq_formattable& deviceProfiles() const;
  DeviceFormatModel& deviceFormats() const { return *m_formats; }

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

  // Scheduled recordings (MainControlSchedule.cpp).
  // Opens the schedule window with the Device tab's choices as the template.
  void time();
  // One monitor pass at the schedule clock's now; called by each state-timer tick.
  void monitorSchedule();
  ScheduleList& schedules() { return m_arrSchedule; }
  // For tests: the clock of the monitor (seconds since 1970) and the recorders' maker.
  void setScheduleClock(std::function<double()> clock) { m_scheduleClock = std::move(clock); }
  void setScheduleRecorderFactory(ScheduleRecorderFactory factory);
  // True while a scheduled recording writes the file at `path`.
  bool scheduleIsWriting(const std::string& path) const;
  // A scheduled recording that ended by itself: its file is completed, the
  // user told; it is not started again before its end date.
  void scheduleRecordingEnded(uint64_t serial, const RecordingEnd& end);
  // At quit: running scheduled recordings are stopped and their files completed.
  void stopScheduledRecordings();
  timing* timePanel() const { return m_timePanel; }

  // Global hot keys (MainControlHotKeys.cpp).
  void preInit();
  void initHotKey();
  void setDefaultHotKey(int slot, int code);
  bool setDicHotKey(const std::string& name);
  void initRegisterHotKey(int slot, uint32_t bits, int code);
  bool updateEventHotKey(int code, uint32_t bits, int slot);
  int registerEventHotKey(int code, uint32_t bits, int slot, earmark::HotKeyService::Ref* ref);
  void unregisterEventHotKey(earmark::HotKeyService::Ref ref);
  void keyMatrixChange(int row);
  void modifierMatrixChange(int row);
  void matrixChange(int row);
  void handleHotKeyNotification(int row);
  std::string GetOutStr(uint32_t bits, int code) const;
  static std::string getStringFromIndex(int slot);
  static int getIndexFromString(const std::string& name);
  int checkModifierStatus(int row, int column) const;
  // A press of the hot key registered with `id`: queues record, pause or stop.
  void MyHotKeyHandler(int id);
  // The registered reference of a slot (0 for none), the key table and the file.
  earmark::HotKeyService::Ref hotKeyRef(int slot) const;
  const KeyCode& keyCode() const { return m_keyCode; }
  HotKeyFile& hotKeyFile() { return *m_hotKeyFile; }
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

  // Editor (MainControlEditOps.cpp; state in EditorState.h).
  void initEditAudioTable();
  void clearAudioTable();
  // Actions of the tab.
  void edtBtnClickInput();
  void edtSaveOut();
  void edtOpenOut();
  void edtPlay();
  void edtPause();
  void edtStop();
  void edtPlayClip();
  void edtStart();
  void edtEnd();
  void edtTrimClip();
  void edtDel();
  void edtAdd();
  void edtRun();
  // The input field's text changed by typing: probed once typing pauses.
  void controlTextDidChange();
  void inputValidFile(bool valid);
  // True when the file was opened.
  bool updateInputFile(const std::string& path, bool manual);
  void updateEditPlayer(int status);
  void installEditTimer();
  void uninstallEditTimer();
  void updateEditState();
  void edtClickStart(bool start);
  void sliderCut(int edited);
  void dicSelections();
  void setEdtTable(bool on);
  void movieTimeDidChange();
  // The player's stream failed (the audio server went): playing stops, the
  // user is told once, the file stays loaded; and when the server is back.
  void moviePlaybackFailed(const std::string& reason);
  void moviePlayableAgain();
  void tableViewSelectionDidChange();
  bool prepareRun();
  std::string curWorkingDir() const;
  void setProgress(int percent);
  void RunError(const std::string& text);
  // The movie the slider moves; null when nothing is loaded or playable.
  earmark::Movie* currentPlayingMovie() const;
  EditorState& editorState() const { return *m_edt; }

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

 signals:
  // The device-recording state (0 ready, 1 recording, 2 paused) differs from the
  // one last reported; checked on each state-timer tick.
  void recordingStateChanged(int state);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void step(const std::string& name);
  // The line under the elapsed time: the schedule that is running or armed.
  void showScheduleState(double now);
  // Shows a registered combination in the slot's row and stores it in the file.
  void initRegisterHotKeyShown(int slot, uint32_t bits, int code);
  void connectDevices();
  std::vector<earmark::AudioDeviceInfo> allDevices() const;
  void connectActions();
  void restoreSelectedTab();
  void storeSelectedTab(int index);
  void saveAppOutputFolder();
  void teardownAppRecording();
  // The end of a take (Stop, or an end by itself): ready, elapsed time kept.
  void finishTake();
  void updateMeterTimer();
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
  QLabel* m_stcStatus = nullptr;
  QLabel* m_stcDuration = nullptr;
  QLineEdit* m_stcAppAudioFolder = nullptr;
  std::string m_strReady, m_strRecording, m_strPause;
  std::unique_ptr<CProfile> m_profileVer;

  // Device recording: the parts the start-up and the state timer use.
  bool m_bInitted = false;
  int m_myDirection = 1;
  std::vector<std::string> deviceUIDs;
  std::unique_ptr<earmark::AudioDevices> m_devices;
  std::optional<earmark::AudioDeviceInfo> m_myDevice;
  // The user's choice (menu or settings store); m_myDevice is the default
  // input instead while that device is not there.
  std::string m_chosenUID, m_chosenName;
  void rememberDeviceChoice();
  void rememberFormatChoice();
  int m_status = 0;          // 0 ready, 1 recording, 2 paused
  int m_reportedStatus = 0;  // last sent with recordingStateChanged
  bool m_bInRecord = false;  // record() is running (its alerts may be open)
  std::string m_saveFolder, m_fileName;
  std::unique_ptr<DCAudioFileRecorder> m_audioFileRecorder;
  uint64_t m_recordingSerial = 0;  // counts startRecording calls
  std::string m_gParentDir, m_gFileName;
  double m_intervalStart = 0;
  double m_duration = 0;
  std::unique_ptr<SaveFolder> m_defaultFolder;
  QTimer* m_audioTimer = nullptr;
  QTimer* m_meterTimer = nullptr;
  std::unique_ptr<InputMonitor> m_monitor;
  QPixmap m_volPic[4];  // silent, loud, louder, loudest
  std::unique_ptr<DeviceFormatModel> m_formats;
  std::string m_scheduleFile;

  // Schedule.
  ScheduleList m_arrSchedule;
  timing* m_timePanel = nullptr;
  std::function<double()> m_scheduleClock;
  ScheduleRecorderFactory m_scheduleRecorderFactory;
  uint64_t m_scheduleRecordingSerial = 0;

  // Hot keys.
  KeyCode m_keyCode;
  std::unique_ptr<HotKeyFile> m_hotKeyFile;
  std::unique_ptr<earmark::HotKeyService> m_hotKeyService;
  QSocketNotifier* m_hotKeyNotifier = nullptr;
  std::map<int, earmark::HotKeyService::Ref> m_mapHotkey;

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

  // Editor.
  std::unique_ptr<EditorState> m_edt;
  void reloadClipTable();
  void showTime(int64_t ms);
  void probeTypedPath();
  void typedPathProbed(uint64_t generation, const std::string& path,
                       std::unique_ptr<VideoInfo> probe);
  bool openProbedFile(const std::string& path, std::unique_ptr<VideoInfo> probe, bool manual);
  void waveformArrived(uint64_t generation, waveformPeaks peaks);
  void showRunState();
  void postRun(const editRunEnd& end);
  friend class EditRunListener;
};
