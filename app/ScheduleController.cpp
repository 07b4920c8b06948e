// ScheduleController: the Time button's window, the
// monitor on the state timer and the alerts of starts that fail.
#include "ScheduleController.h"

#include "Alert.h"
#include "DeviceController.h"
#include "DeviceScheduleRecorder.h"
#include "MessageText.h"
#include "OutputPath.h"
#include "ScheduleState.h"
#include "Tool.h"
#include "timing.h"
#include "ui_MainWindow.h"

#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>

#include <map>
#include <vector>

namespace {

using outputpath::folderOf;
using outputpath::nameOf;

// True for "take.m4a". False for "take", for ".take" (the dot comes first) and for "take."
// (nothing follows the dot).
bool hasExtension(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot != std::string::npos && dot > 0 && dot + 1 < name.size();
}

}  // namespace

ScheduleController::ScheduleController(DeviceController& device, std::string scheduleFile)
    : m_device(device), m_scheduleFile(std::move(scheduleFile)) {
  // The schedules saved in the file are in place before the first monitor pass.
  m_arrSchedule = readScheduleFile(m_scheduleFile);
}

// Running scheduled recordings complete their files.
ScheduleController::~ScheduleController() { m_arrSchedule.clear(); }

// Has to run before time() or a monitor pass, since both use m_ui unchecked. The pointers are
// borrowed, so the window and its widgets must outlive their use here.
void ScheduleController::attach(Ui::MainWindow& ui, QWidget* window) {
  m_ui = &ui;
  m_window = window;
  connect(ui.m_btnTime, &QAbstractButton::clicked, this, &ScheduleController::time);
}

// Turns the current output file, device, volume and format into a proposed schedule and runs the
// schedule window on it. Without a folder or a file name it alerts and opens nothing.
void ScheduleController::time() {
  const std::string shown = m_ui->m_stcOutFile->text().toStdString();
  const std::string folder = folderOf(shown);
  std::string name = nameOf(shown);
  if (folder.empty()) {
    earmark::showAlert("", Tool::getMessage("no save folder"), buttonTitles({"OK"}));
    return;
  }
  if (name.empty()) {
    earmark::showAlert("", Tool::getMessage("no file name"), buttonTitles({"OK"}));
    return;
  }
  // The extension of the file the recorder really writes ("m4a" for AAC).
  const std::string ext = m_device.outputExtName();
  // With "m4a" as the extension, "take" becomes "take.m4a"; a name that has an extension keeps it.
  if (!hasExtension(name) && !ext.empty()) name += "." + ext;
  // The user's choice of device, even while the default input stands in for it.
  const std::string deviceName = m_device.chosenSourceName();
  const auto& chosen = m_device.chosenDevice();
  // 0xFFFFFFFF stands for no particular device.
  const uint32_t device = chosen ? chosen->deviceID : 0xFFFFFFFF;
  const MySchedule schedule(scheduleNow(), folder, name, device, deviceName,
                            m_device.chosenDataSource(), m_device.vol(), m_device.construcASBD());
  // The panel works on the controller's own list through this pointer, not on a copy.
  timing panel(&m_arrSchedule, schedule, m_scheduleFile, m_window);
  m_timePanel = &panel;
  // Called after m_timePanel is set, because the open panel is what makes needsTicks true when no
  // schedule is pending.
  m_device.wakeStateTimer();
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = panel.window()->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    panel.window()->move(frame.topLeft());
  }
  // Blocks in an event loop of its own, in which state ticks go on and reach the panel through
  // m_timePanel.
  panel.runModal();
  // The panel is a local object; a tick after this method returns must not find the pointer.
  m_timePanel = nullptr;
  schedulesChanged();
}

void ScheduleController::schedulesChanged() {
  if (needsTicks()) m_device.wakeStateTimer();
}

// Ticks are needed while the panel is open, a scheduled recording runs or a schedule's end is
// still ahead. At time 100 a schedule ending at 150 needs them; one that ended at 90 with no
// recorder does not.
bool ScheduleController::needsTicks() const {
  if (m_timePanel) return true;
  // A clock that has been set replaces the system time here and in monitorSchedule, so both judge
  // by the same time.
  const double now = m_scheduleClock ? m_scheduleClock() : scheduleNow();
  for (const auto& s : m_arrSchedule)
    if (s->recorder() || s->getDate(false) > now) return true;
  return false;
}

// A factory set here before the first pass with schedules keeps monitorSchedule from building its
// default one.
void ScheduleController::setScheduleRecorderFactory(ScheduleRecorderFactory factory) {
  m_scheduleRecorderFactory = std::move(factory);
}

void ScheduleController::showScheduleState(double now) {
  const ScheduleState state = scheduleState(m_arrSchedule, now);
  const bool recording = state.kind == ScheduleState::Kind::Recording;
  // The elapsed time counts from the tick that saw the recording start.
  if (!recording)
    m_recordingSchedule = nullptr;
  else if (state.schedule != m_recordingSchedule) {
    // Compared by address, so a different schedule taking over restarts the count. If the tick at
    // 1000 first sees it, the tick at 1012 shows 12.
    m_recordingSchedule = state.schedule;
    m_recordingSince = now;
  }
  const QString shown = QString::fromStdString(state.text);
  // Sets the label only on a change, as this runs at every tick.
  if (m_ui->m_stcSchedule->text() != shown) m_ui->m_stcSchedule->setText(shown);
  m_device.showScheduleRecording(recording, recording ? now - m_recordingSince : 0);
  if (m_timePanel) m_timePanel->showState(state.text);
}

// One tick: notes which schedules are recording, lets the free function of the same name start and
// stop them, then compares to tell listeners what changed.
void ScheduleController::monitorSchedule() {
  if (m_arrSchedule.empty()) {
    // The display is still refreshed, as the last schedule may just have been removed.
    showScheduleState(0);
    return;
  }
  if (!m_scheduleRecorderFactory) {
    m_scheduleRecorderFactory = [this]() {
      // Indices change across server restarts: the source of the saved name is
      // used when it exists, else the default input.
      auto resolve = [this](const std::string& sourceName, uint32_t index) {
        // A schedule saved without a source name has only its index to go by.
        if (sourceName.empty()) return index;
        const DeviceController::DeviceLookup found = m_device.lookUpDevice(sourceName);
        return found.device ? found.device->deviceID : 0xFFFFFFFFu;
      };
      // Names this one recording. Its end report is queued, and when it runs the schedule may hold
      // another recorder or none; scheduleRecordingEnded then finds no match and does nothing.
      const uint64_t serial = ++m_scheduleRecordingSerial;
      QPointer<ScheduleController> self(this);
      // Runs on the reporting thread: only posts.
      auto onEnd = [self, serial](const RecordingEnd& end) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, serial, end]() {
              if (self) self->scheduleRecordingEnded(serial, end);
            },
            Qt::QueuedConnection);
      };
      auto recorder = std::make_unique<DeviceScheduleRecorder>(
          m_device.audioDevices(), resolve, &DeviceController::recordFailureText, onEnd);
      // Must be the number captured in onEnd, or the end report would never match.
      recorder->setSerial(serial);
      return recorder;
    };
  }
  const double now = m_scheduleClock ? m_scheduleClock() : scheduleNow();
  // Starts and ends of this pass, told once it is over.
  std::map<const MySchedule*, std::string> writing;
  // Paths are noted before the pass, while the recorders that may end in it still exist.
  for (const auto& s : m_arrSchedule)
    if (s->recorder()) writing[s.get()] = s->recordingPath();
  const std::vector<ScheduleFailure> failures =
      ::monitorSchedule(m_arrSchedule, now, m_scheduleRecorderFactory);
  std::vector<std::string> started;
  for (const auto& s : m_arrSchedule) {
    if (!s->recorder()) continue;
    // Schedules that were already recording are struck out, so what stays in the map has ended.
    // With A and B before and B and C after, A has ended and C has started.
    if (writing.erase(s.get()) == 0) started.push_back(s->recordingPath());
  }
  // Ends are told before starts. The map's keys are only compared, never followed, so a schedule
  // dropped during the pass does not matter.
  for (const auto& [schedule, file] : writing) emit scheduleEnded(file);
  for (const std::string& file : started) emit scheduleStarted(file);
  for (const ScheduleFailure& failure : failures) {
    // After the pass, outside the timer's tick: the alert runs an event loop of its own.
    const std::string text = "The scheduled recording from " + scheduleDateText(failure.startDate) +
                             " to " + scheduleDateText(failure.endDate) +
                             " could not start: " + failure.error;
    // The text is captured by value because the failures are gone when the alert opens.
    QMetaObject::invokeMethod(
        this, [text]() { earmark::showAlert("", text, buttonTitles({"OK"})); },
        Qt::QueuedConnection);
  }
  showScheduleState(now);
}

// Handles a recording that ended by itself, on the main thread. The serial finds its schedule; no
// match means it was stopped in the meantime.
void ScheduleController::scheduleRecordingEnded(uint64_t serial, const RecordingEnd& end) {
  for (const auto& s : m_arrSchedule) {
    const auto* recorder = dynamic_cast<const DeviceScheduleRecorder*>(s->recorder());
    if (!recorder || recorder->serial() != serial) continue;
    // Read before stopRecord, while the recording is still in place.
    const std::string file = s->recordingPath();
    s->stopRecord();        // completes the file up to the end
    s->setRecording(true);  // stays marked until its end date: not started again
    emit scheduleEndedByItself(file, end);
    // Comes last: the alert runs an event loop in which the schedule list may change, so nothing
    // touches s afterwards. Listeners have been told already and need not wait for the user.
    earmark::showAlert("",
                       "The scheduled recording from " + scheduleDateText(s->getDate(true)) +
                           " to " + scheduleDateText(s->getDate(false)) +
                           " ended early: " + recordingEndMessage(end),
                       buttonTitles({"OK"}));
    return;
  }
}

bool ScheduleController::recording() const {
  for (const auto& s : m_arrSchedule)
    if (s->recorder()) return true;
  return false;
}

bool ScheduleController::scheduleIsWriting(const std::string& path) const {
  // An exact text comparison: the same file under another spelling of its path is not recognised.
  for (const auto& s : m_arrSchedule)
    if (s->recorder() && s->recordingPath() == path) return true;
  return false;
}

// Stops what is recording now but leaves the schedules in the list. The mark is set after
// stopRecord and keeps the next pass from starting the same schedule again.
void ScheduleController::stopRunningRecordings() {
  for (const auto& s : m_arrSchedule) {
    if (!s->recorder()) continue;
    s->stopRecord();
    s->setRecording(true);  // stays marked until its end date
  }
}

// Sets no mark afterwards, unlike stopRunningRecordings, so the next pass sees each schedule as
// stopRecord left it.
void ScheduleController::stopScheduledRecordings() {
  for (const auto& s : m_arrSchedule)
    if (s->recorder()) s->stopRecord();
}
