// The Applications tab: the application list with its rows and row actions,
// drops, adding and removing, the format window, the output folder, and the
// start-up and shut-down of application recording. The recording itself
// (engine events, encoders, the record bin's entries, the quit order) is the
// core's (appRecordingCore); this controller is its host on the main thread.
// Its units:
//   ApplicationsController.cpp   start-up, shut-down, the host, the output folder
//   ApplicationsList.cpp         the list's rows, adding, removing, drops, the file
//   ApplicationsActions.cpp      the row actions
#pragma once

#include "appListFile.h"
#include "appRecordingCore.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

class MprisWatcher;
class MyButtonCell;
class QAbstractButton;
class QEvent;
class QTimer;
class QMainWindow;
class QTreeWidgetItem;
namespace Ui {
class MainWindow;
}

class ApplicationsController : public QObject, private appRecordingHost {
  Q_OBJECT

 public:
  // The recording rows' meters are repainted at most this often.
  static constexpr int kMeterMillis = 100;

  // What the window around the tab provides.
  struct Shell {
    std::function<void(const std::string& step)> step;  // start-up and shut-down steps
    std::function<void(int exitCode)> terminate;        // ends the application
    std::function<void()> published;  // application recording is reachable (shareInstance)
    std::function<void()> recordBinChanged;
    // A recording ended by a failure or the audio server's loss (file, serverLost, why).
    std::function<void(const std::string&, bool, const std::string&)> recordingFailed;
  };

  explicit ApplicationsController(Shell shell);
  ~ApplicationsController() override;

  // The tab's widgets: their signals go to this controller.
  void connectWindow(Ui::MainWindow& ui, QMainWindow* window);

  // ---- Start-up ---------------------------------------------------------------------
  // The single-instance check; false when this process is to end (the user
  // kept the other instance).
  bool requestProcessInfo();
  // Format table and list and bin views; the engine's service is started off
  // the main thread. Once it answers, the buffer manager and the threads follow
  // (serviceRunning), or a failure is told and the application ends.
  bool initAppTable();
  // The engine's service has not answered its start yet.
  bool serviceStarting() const;
  void initAdvance();
  void initTableView();
  // The list takes drops from now on.
  void acceptDrops();

  // ---- Shut-down ---------------------------------------------------------------------
  bool serviceRunning() const { return m_bServiceStarted; }
  // Stops every recording and lets the encoders finish, then the workers.
  void stopAppRecordings();
  // Workers, send thread and encoders ended, then the engine's service stopped.
  void teardownAppRecording();
  // Disconnects the engine's callbacks and frees the core's pipeline.
  void deallocAppRecord();

  // ---- Output folder -----------------------------------------------------------------
  std::string getAppOutAudioPath();
  void setAppOutAudioPath(const std::string& path) { m_core.setOutputFolder(path); }
  static std::string defaultAppOutAudioPath();
  static std::string appAudioPathFile();
  static std::string getAppItemsArchName();
  void saveAppOutputFolder();
  void saveAppItemstoFile();
  void btnAppBrowse();
  void btnAppExpore();
  void updateBtnAppExpore();

  // ---- The list (ApplicationsList.cpp, ApplicationsActions.cpp) ------------------------
  // Row actions work on the selected row; a click on a row's button selects that row first.
  void addApp();
  void removeApp();
  // Offers the paths to addAppItem until one is added; true when one was.
  bool acceptDrop(const std::vector<std::string>& paths);
  bool addAppItem(const std::string& path);
  bool addBundleItemData(const std::string& path, const std::string& format,
                         const std::string& guid, bool mute, bool emptyVoice, bool mix);
  // The row of everything else, once; false when the list has it already.
  bool addOtherApplications(const std::string& format = "mp3", const std::string& guid = "",
                            bool emptyVoice = false, bool mix = false);
  void addAppItemsfromFile();
  void clickLoad();
  void clickRecord_Pause();
  void clickStop();
  // Stop of every row that records or is paused, as its Stop button would (the tray's "Stop all").
  void stopAllRecordings();
  void clickMute();
  void clickClearZero();
  void clickOneFilePerTrack();
  void clickAdvance();
  // The row's "Include the last N seconds" (0 to appItem::kMaxLastSeconds):
  // kept with the item and told to the engine, which from then on keeps that
  // much of what the application plays for its next recording.
  void setLastSeconds(const std::shared_ptr<appItem>& item, int seconds);
  int recordingCount() const { return m_core.recordingCount(); }
  void reloadAppList();
  // The recording rows' meters, times and quiet (the meter timer's round).
  void refreshRecordingRows();
  void selectAppRow(int row);
  std::shared_ptr<appItem> selectedAppItem() const;
  std::shared_ptr<appItem> pathIDNode(uint32_t pathID) const { return m_core.pathIDNode(pathID); }
  const std::vector<std::shared_ptr<appItem>>& appItems() const { return m_core.appItems(); }

  // ---- The core ----------------------------------------------------------------------
  appRecordingCore& core() { return m_core; }
  bufferManager* getBufferManager() const { return m_core.buffers(); }
  appRecorder* appRecorderCore() const { return m_core.recorder(); }
  const zq_formattable& appProfiles() const { return m_core.formats(); }
  bool stopping() const { return m_core.stopping(); }

 signals:
  // A row's status changed (a recording started, paused or ended among them).
  void statusesChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The rest of the set-up once the engine's start has answered.
  void serviceAnswered();
  // True once the engine's service runs; before, tells the user so.
  bool engineAnswered();
  // The engine watches the item from now on (its running and playing are told
  // whether Earmark started it or not); false when the engine refused it.
  bool registerWithEngine(const std::shared_ptr<appItem>& item);
  // appRecordingHost.
  void postToMainThread(std::function<void()> call) override;
  void runMainThreadEvents(int millis) override;
  void appListChanged() override {
    reloadAppList();
    emit statusesChanged();
  }
  void recordBinChanged() override;
  void alert(const std::string& text) override;
  void recordingFailed(const std::string& file, bool serverLost, const std::string& why) override;

  void step(const std::string& name);
  bool appListDropEvent(QEvent* event);
  void fillAppRow(QTreeWidgetItem* row, appItem& item);
  void appRowButtonClicked(int row, int column);
  // The row's Mute, Remove Silence or File per Track check box.
  void appCheckToggled(QTreeWidgetItem* row, int column);
  // The row's seconds control, made with the row.
  void fillLastSecondsControl(QTreeWidgetItem* row, const appItem& item, bool busy);

  Shell m_shell;
  appRecordingCore m_core;
  // The media players on the session bus, feeding the core's track watch.
  std::unique_ptr<MprisWatcher> m_players;
  Ui::MainWindow* m_ui = nullptr;
  QPointer<QMainWindow> m_mainWnd;
  // Display lists of the format table: format names in table order; per format, GUID -> profile
  // name.
  std::vector<std::wstring> m_audioFormats;
  std::map<std::wstring, std::map<std::wstring, std::wstring>> m_dicAudioParam;
  MyButtonCell* m_buttonCell = nullptr;
  QAbstractButton* m_btnAddOthers = nullptr;
  // Runs while a row records: its meter and time (kMeterMillis).
  QTimer* m_meterTimer = nullptr;
  bool m_bFillingList = false;
  bool m_bServiceStarted = false;
  // The engine's start, run off the main thread (the connect waits for the server).
  std::shared_future<int> m_serviceStart;
  appListFile m_listFile;
};
