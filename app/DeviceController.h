// The Device tab: the device and data-source menus over the audio server's
// input devices, the four output format lists, the volume slider, the level
// meter and "Monitor input", and record, pause and stop of one recording
// through DCAudioFileRecorder. Its methods are split over source units:
//   DeviceController.cpp   record, pause and stop, the output file's checks,
//                          the state timer
//   DeviceMenu.cpp         the device and data-source menus
//   DeviceFormats.cpp      the format lists and the output file's extension
//   DeviceLevel.cpp        the volume slider, the level meter and the monitor
// Everything here runs on the main thread unless a comment says otherwise.
#pragma once

#include "AudioDevices.h"
#include "AudioTypes.h"
#include "mediaprofile_files.h"

#include <QObject>
#include <QPixmap>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class DCAudioFileRecorder;
class DeviceFormatModel;
struct InputMonitor;
class RecordingEndNotice;
struct RecordingEnd;
class SaveFolder;
class QLabel;
class QTimer;
namespace Ui {
class MainWindow;
}

class DeviceController : public QObject {
  Q_OBJECT

 public:
  DeviceController();
  ~DeviceController() override;

  // Start-up does not wait for the server: the list fills when it answers.
  void connectDevices();
  // No more change notifications (shut-down).
  void disconnectDevices();
  // The window's controls of the tab; connects their signals.
  void attach(Ui::MainWindow& ui);
  // The ready, recording and paused texts of the status line, shown as ready.
  void loadStatusTexts();
  // The default output file, with the chosen type's extension.
  void showOutputFile();
  // The shown output file's folder becomes the next run's default.
  void rememberOutputFolder();
  // True while another recording writes the file at `path` (not to be replaced).
  using FileInUse = std::function<bool(const std::string& path)>;
  void setFileInUse(FileInUse inUse) { m_fileInUse = std::move(inUse); }

  // State timer and volume picture. The timer runs while a take is recording
  // or paused and while `wanted` says so (a schedule is armed or records);
  // otherwise its tick stops it.
  void installAudioTimer();
  void uninstallAudioTimer();
  // A scheduled recording runs (for `elapsed` seconds) or none does: while no
  // take of the tab's own runs, the status, the elapsed time and Record follow it.
  void showScheduleRecording(bool recording, double elapsed);
  // Starts the timer when it is not running (a schedule was added).
  void wakeStateTimer();
  bool stateTimerRunning() const;
  void setStateTimerWanted(std::function<bool()> wanted) { m_stateTimerWanted = std::move(wanted); }
  void updateAudioState();
  void setVolImage();
  float vol() const;
  // The slider moved by the user: sets the chosen device's volume at once.
  void doVolumeSlider();
  // The slider shows the chosen device's volume (it follows the device's events).
  void showDeviceVolume();
  // "Monitor input": one stream for the level meter while not recording, on
  // the chosen device, open only while the check box is on (the default) and
  // the tab is on screen.
  void updateMonitor();
  void stopMonitor();
  bool monitoring() const { return m_monitor != nullptr; }
  // The level meter's 25 Hz tick while the tab is on screen and a recording
  // or the monitor feeds it.
  void updateMeter();
  // The Device tab is on screen: its tab is the current one, the window is
  // shown and not minimised. Only then do the monitor and the meter run.
  bool shownOnScreen() const { return m_shown; }
  // Looks again (after a tab change, a show, hide or minimise).
  void updateShownOnScreen();
  static std::string stringFromTimeInterval(double seconds);

  // Device menu and data sources (DeviceMenu.cpp).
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
  // The identifier of the data source chosen in the menu, or 0xFFFFFFFF.
  uint32_t chosenDataSource() const;
  const std::vector<std::string>& deviceUIDList() const { return deviceUIDs; }
  const std::optional<earmark::AudioDeviceInfo>& chosenDevice() const { return m_myDevice; }
  // The source name of the user's choice, even while the default input stands in for it.
  std::string chosenSourceName() const;
  // The server's device list (null when there is no connection).
  earmark::AudioDevices* audioDevices() const { return m_devices.get(); }

  // Recording (DeviceController.cpp).
  // The Record button: an output file that exists already is asked about.
  void record();
  // Record from outside the window (the bus, the hot keys): nothing is asked and
  // nothing is overwritten; a taken name becomes the next free numbered name.
  void recordFromOutside();
  void pause();
  void stop();
  // 0 or the recorder's status; *error gets the recorder's reason when it has one.
  int startRecording(std::string* error = nullptr);
  // Stops and completes the recording; its Stop() result, with the recorder's
  // reason in *why when that is not 0.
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
  // The file of the current take, or of the last one once it ended; "" before the first.
  std::string takePath() const;
  bool outPathIsCorrect();
  // Its counterpart for a record from outside the window: never asks.
  bool outsideOutPath();
  void setOutPath();
  void explore();
  AudioStreamBasicDescription construcASBD() const;
  // The file format of a format model's choices (the schedule window's too).
  static AudioStreamBasicDescription construcASBD(const DeviceFormatModel& formats);
  // 0 ready, 1 recording, 2 paused.
  int recordingState() const { return m_status; }
  DCAudioFileRecorder* recorder() const { return m_audioFileRecorder.get(); }
  // Ends a running recording and completes its file (shut-down).
  void releaseRecorder();

  // Format lists (DeviceFormats.cpp).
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

 signals:
  // The recording state (0 ready, 1 recording, 2 paused) differs from the one
  // last reported; checked on each state-timer tick.
  void recordingStateChanged(int state);
  // Each state-timer tick, before the tab's controls are brought up to date.
  void stateTimerTick();
  // Stop ended a take; `complete` when its file was completed without a fault.
  // Sent before any alert about the file.
  void takeStopped(const std::string& file, bool complete);
  // A take ended by itself (its file completed), before its alert is shown.
  void takeEndedByItself(const std::string& file, const RecordingEnd& end);

 private:
  void recordTake(bool fromOutside);
  void connectActions();
  std::vector<earmark::AudioDeviceInfo> allDevices() const;
  void rememberDeviceChoice();
  void rememberFormatChoice();
  // The end of a take (Stop, or an end by itself): ready, elapsed time kept.
  void finishTake();
  void updateMeterTimer();
  // The status of the tab without a take of its own: recording while a schedule records.
  const std::string& restingStatus() const;
  bool eventFilter(QObject* watched, QEvent* event) override;

  Ui::MainWindow* m_ui = nullptr;
  QLabel* m_stcStatus = nullptr;
  QLabel* m_stcDuration = nullptr;
  std::string m_strReady, m_strRecording, m_strPause;
  FileInUse m_fileInUse;

  bool m_bInitted = false;
  int m_myDirection = 1;
  std::vector<std::string> deviceUIDs;
  std::unique_ptr<earmark::AudioDevices> m_devices;
  std::optional<earmark::AudioDeviceInfo> m_myDevice;
  // The user's choice (menu or settings store); m_myDevice is the default
  // input instead while that device is not there.
  std::string m_chosenUID, m_chosenName;
  int m_status = 0;          // 0 ready, 1 recording, 2 paused
  int m_reportedStatus = 0;  // last sent with recordingStateChanged
  bool m_bInRecord = false;  // record() is running (its alerts may be open)
  std::string m_saveFolder, m_fileName;
  // The name the tab itself shows (the default, or the last take named from
  // it), without extension; a shown name with another stem was typed or chosen.
  std::string m_defaultStem;
  std::unique_ptr<DCAudioFileRecorder> m_audioFileRecorder;
  uint64_t m_recordingSerial = 0;  // counts startRecording calls
  std::string m_gParentDir, m_gFileName;
  double m_intervalStart = 0;
  double m_duration = 0;
  std::unique_ptr<SaveFolder> m_defaultFolder;
  QTimer* m_audioTimer = nullptr;
  std::function<bool()> m_stateTimerWanted;
  bool m_scheduleRecording = false;
  QTimer* m_meterTimer = nullptr;
  bool m_shown = false;
  std::unique_ptr<InputMonitor> m_monitor;
  QPixmap m_volPic[4];  // silent, loud, louder, loudest
  std::unique_ptr<DeviceFormatModel> m_formats;
};
