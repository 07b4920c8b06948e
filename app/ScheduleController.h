// Scheduled recordings on the Device tab: the Time button's window, the
// monitor that starts and stops them on each tick of the device's state timer,
// the line under the elapsed time and the alerts of starts that fail. The
// recordings use the device tab's choices (format, input) through DeviceController.
#pragma once

#include "MySchedule.h"

#include <QObject>

#include <functional>
#include <string>

class DeviceController;
struct RecordingEnd;
class QWidget;
class timing;
namespace Ui {
class MainWindow;
}

class ScheduleController : public QObject {
  Q_OBJECT

 public:
  // scheduleFile: the saved list, read here; device: the tab's choices (borrowed).
  ScheduleController(DeviceController& device, std::string scheduleFile);
  ~ScheduleController() override;

  // The window's controls; the Time button opens the schedule window over `window`.
  void attach(Ui::MainWindow& ui, QWidget* window);

  // Opens the schedule window with the Device tab's choices as the template.
  void time();
  // One monitor pass at the schedule clock's now; called by each state-timer tick.
  void monitorSchedule();
  ScheduleList& schedules() { return m_arrSchedule; }
  // The list was changed (the window closed, a test added one): the state
  // timer runs again when a schedule needs its ticks.
  void schedulesChanged();
  // True while the window is open or a schedule is armed or records.
  bool needsTicks() const;
  // For tests: the clock of the monitor (seconds since 1970) and the recorders' maker.
  void setScheduleClock(std::function<double()> clock) { m_scheduleClock = std::move(clock); }
  void setScheduleRecorderFactory(ScheduleRecorderFactory factory);
  // True while a scheduled recording writes the file at `path`.
  bool scheduleIsWriting(const std::string& path) const;
  // A scheduled recording that ended by itself: its file is completed, the
  // user told; it is not started again before its end date.
  void scheduleRecordingEnded(uint64_t serial, const RecordingEnd& end);
  // "Stop all recordings": running scheduled recordings end now, their files
  // completed, and are not started again before their end dates.
  void stopRunningRecordings();
  // At quit: running scheduled recordings are stopped and their files completed.
  void stopScheduledRecordings();
  timing* timePanel() const { return m_timePanel; }
  // True while any scheduled recording writes its file.
  bool recording() const;

 signals:
  // A monitor pass started a scheduled recording writing `file`, or ended one at its end date.
  void scheduleStarted(const std::string& file);
  void scheduleEnded(const std::string& file);
  // A scheduled recording ended by itself (its file completed), before its alert is shown.
  void scheduleEndedByItself(const std::string& file, const RecordingEnd& end);

 private:
  // The line under the elapsed time (the schedule that records or the next
  // armed), the tab's status and elapsed time while one records, the window's state.
  void showScheduleState(double now);

  DeviceController& m_device;
  Ui::MainWindow* m_ui = nullptr;
  QWidget* m_window = nullptr;
  std::string m_scheduleFile;
  ScheduleList m_arrSchedule;
  timing* m_timePanel = nullptr;
  std::function<double()> m_scheduleClock;
  ScheduleRecorderFactory m_scheduleRecorderFactory;
  uint64_t m_scheduleRecordingSerial = 0;
  const MySchedule* m_recordingSchedule = nullptr;  // the one whose elapsed time is shown
  double m_recordingSince = 0;
};
