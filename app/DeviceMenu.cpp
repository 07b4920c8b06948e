// DeviceController: the device menu and the data-source
// menu over the audio server's input devices.
#include "DeviceController.h"

#include "MessageText.h"
#include "Tool.h"
#include "capture_engine_parts.h"
#include "ui_MainWindow.h"

#include <QComboBox>
#include <QLabel>

#include <algorithm>

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Keys of the device choice in the settings store ("profile").
const char* const kDeviceSourceKey = "DeviceSourceName";
// The name is kept beside the UID so that statusLine can still name a device that is no longer
// listed.
const char* const kDeviceNameKey = "DeviceName";

bool isEngineSink(const std::string& sinkName) {
  const std::string prefix = earmark::engine::kMuteSinkPrefix;
  return sinkName.compare(0, prefix.size(), prefix) == 0;
}

// An output's monitor says that it records what plays there.
std::string menuTitle(const earmark::AudioDeviceInfo& device) {
  if (!device.isOutputMonitor()) return device.name;
  return formatWithText(Tool::getString("OutputMonitor", "%@ — what you hear", "status"),
                        device.name);
}

std::string storedText(const char* key) {
  // A stored value of another type counts as empty, which the callers read as no choice made.
  const PlistValue value = Tool::readProfile(key);
  return value.type() == PlistValue::Type::String ? value.toString() : std::string();
}

}  // namespace

void DeviceController::disconnectDevices() { m_devices.reset(); }

void DeviceController::connectDevices() {
  // Start-up does not wait for the server: the list fills when it answers.
  m_devices = earmark::AudioDevices::startConnect();
  if (!m_devices) return;
  // Called on the server's thread: the rebuild runs on the main thread.
  m_devices->setChangeHandler([this]() {
    QMetaObject::invokeMethod(this, &DeviceController::audioHardwareDeviceListDidChangeNotification,
                              Qt::QueuedConnection);
  });
}

// Opens the gate for the list handlers, which do nothing until m_bInitted is set. The saved choice
// is loaded before the first rebuild, because the rebuild decides from it which device to select.
void DeviceController::setDirection(int direction) {
  m_myDirection = direction;
  m_bInitted = true;
  m_chosenUID = storedText(kDeviceSourceKey);
  m_chosenName = storedText(kDeviceNameKey);
  audioHardwareDeviceListDidChange();
}

void DeviceController::rememberDeviceChoice() {
  Tool::writeProfile(kDeviceSourceKey, PlistValue(m_chosenUID));
  Tool::writeProfile(kDeviceNameKey, PlistValue(m_chosenName));
}

void DeviceController::audioHardwareDeviceListDidChangeNotification() {
  // Also called when the server goes or comes back: the list empties and
  // fills again (the shared connection reconnects by itself).
  if (!m_bInitted) return;
  audioHardwareDeviceListDidChange();
  audioDeviceSourceDidChange();
}

void DeviceController::audioHardwareDeviceListDidChange() {
  if (!m_bInitted || !m_ui) return;
  QComboBox* menu = m_ui->deviceNameMenu;
  // Emptying and refilling the menu moves its current index, which must not pass for a choice by
  // the user.
  const QSignalBlocker quiet(menu);
  std::vector<std::string> uids;
  QStringList titles;
  std::string previous;
  int repeat = 1;
  for (const earmark::AudioDeviceInfo& device : allDevices()) {
    if (device.name.empty() || device.uid.empty() || device.inputChannels == 0) continue;
    uids.push_back(device.uid);
    // Neighbours with the same name are numbered: three devices called "USB" in a row become
    // "USB", "USB #2" and "USB #3". Another name in between starts the count at 1 again.
    repeat = device.name == previous ? repeat + 1 : 1;
    previous = device.name;
    const QString title = qs(menuTitle(device));
    titles << (repeat == 1 ? title : QString("%1 #%2").arg(title).arg(repeat));
  }
  // Most events change a volume or a port, not the list: the open menu stays as it is.
  QStringList shown;
  for (int i = 0; i < menu->count(); ++i) shown << menu->itemText(i);
  // Both lists are compared, since a renamed device keeps its UID and a replaced one may keep its
  // title. Row i of the menu belongs to deviceUIDs[i], so the two are refilled together.
  if (uids != deviceUIDs || titles != shown) {
    deviceUIDs = uids;
    menu->clear();
    menu->addItems(titles);
  }
  // The user's choice when it is there (again), else the default input.
  const std::string wanted = !m_chosenUID.empty() ? m_chosenUID
                             : m_myDevice         ? m_myDevice->uid
                                                  : std::string();
  if (!wanted.empty())
    selectDeviceByUID(wanted);
  else
    selectDevice(defaultDevice());
  // The resting text depends on whether the chosen device is present, so it is renewed after the
  // list has changed.
  if (m_status == 0 && m_stcStatus && !m_strReady.empty())
    m_stcStatus->setText(qs(statusLine(restingStatus())));
}

// fellBack tells the caller that the saved device was not found as an input. The device can still
// be empty then, when there is no default input either.
DeviceController::DeviceLookup DeviceController::lookUpDevice(const std::string& sourceName) const {
  DeviceLookup found;
  for (const earmark::AudioDeviceInfo& device : allDevices())
    if (device.uid == sourceName && device.inputChannels > 0) found.device = device;
  if (!found.device) {
    found.device = defaultDevice();
    found.fellBack = true;
  }
  return found;
}

// Adds a note when the device in use is not the chosen one. With "USB Mic" chosen but gone while
// "Built-in" records, the English text is "Recording from Built-in (USB Mic is not available)"; in
// other states the note follows the base text.
std::string DeviceController::statusLine(const std::string& base) const {
  if (m_chosenUID.empty() || (m_myDevice && m_myDevice->uid == m_chosenUID)) return base;
  std::string name = m_chosenName;
  // A name in the current list wins over the remembered one, and the UID stands in when both are
  // missing.
  for (const earmark::AudioDeviceInfo& device : allDevices())
    if (device.uid == m_chosenUID) name = device.name;
  if (name.empty()) name = m_chosenUID;
  const std::string missing =
      formatWithText(Tool::getString("DeviceMissing", "(%@ is not available)", "status"), name);
  if (base != m_strRecording || !m_myDevice) return base + " " + missing;
  return formatWithText(Tool::getString("RecordingFrom", "Recording from %@", "status"),
                        m_myDevice->name) +
         " " + missing;
}

bool DeviceController::waitingForAudioServer() const {
  return m_devices && m_devices->server() == earmark::AudioDevices::Server::Connecting;
}

// The inputs, then the outputs' monitors; the capture engine's own sinks are
// no outputs of the user's.
std::vector<earmark::AudioDeviceInfo> DeviceController::allDevices() const {
  std::vector<earmark::AudioDeviceInfo> devices;
  if (!m_devices) return devices;
  for (earmark::AudioDeviceInfo& device : m_devices->allDevices())
    if (!isEngineSink(device.monitorOf)) devices.push_back(std::move(device));
  // A stable partition keeps the server's order within the inputs and within the monitors.
  std::stable_partition(devices.begin(), devices.end(),
                        [](const earmark::AudioDeviceInfo& d) { return !d.isOutputMonitor(); });
  return devices;
}

std::optional<earmark::AudioDeviceInfo> DeviceController::defaultDevice() const {
  if (!m_devices) return std::nullopt;
  const std::string uid = m_devices->defaultInputUID();
  for (const earmark::AudioDeviceInfo& device : allDevices())
    if (device.uid == uid) return device;
  return std::nullopt;
}

// An unknown UID becomes an empty device, for which selectDevice takes the default. m_chosenUID is
// left alone, so the user's device is selected again once it returns.
void DeviceController::selectDeviceByUID(const std::string& uid) {
  for (const earmark::AudioDeviceInfo& device : allDevices())
    if (device.uid == uid) return selectDevice(device);
  selectDevice(std::nullopt);
}

// The shared end of automatic and manual selection. If no default exists or the device has no menu
// row, it returns with the tooltip cleared and m_myDevice unchanged.
void DeviceController::selectDevice(std::optional<earmark::AudioDeviceInfo> device) {
  if (!device || device->uid.empty() || device->inputChannels == 0) device = defaultDevice();
  QComboBox* menu = m_ui->deviceNameMenu;
  menu->setToolTip(QString());
  if (!device) return;
  const auto found = std::find(deviceUIDs.begin(), deviceUIDs.end(), device->uid);
  if (found == deviceUIDs.end()) return;
  // The source menu is refilled for a different device; for the same one its rows stay as they
  // are.
  if (!m_myDevice || m_myDevice->uid != device->uid) {
    m_myDevice = device;
    QComboBox* sources = m_ui->deviceSourceMenu;
    const QSignalBlocker quiet(sources);
    sources->clear();
    if (device->dataSources.empty()) {
      sources->addItem(m_myDirection == 1 ? "Audio Input" : "Audio Output");
      sources->setEnabled(false);
    } else {
      for (const earmark::AudioDataSource& source : device->dataSources)
        sources->addItem(qs(source.title));
      sources->setEnabled(device->canSetDataSource());
    }
  }
  // Assigned for the same UID too, since volume, rate or sources may have changed. It must come
  // before the three calls below, which read m_myDevice.
  m_myDevice = device;
  audioDeviceSourceDidChange();
  showDeviceVolume();
  updateMonitor();
  const QSignalBlocker quiet(menu);
  menu->setCurrentIndex(static_cast<int>(found - deviceUIDs.begin()));
  menu->setToolTip(QString("Device UID = %1").arg(qs(device->uid)));
}

// Takes the current source afresh from the device list and finds its row by title. A source
// without a row leaves the menu's selection as it was.
void DeviceController::audioDeviceSourceDidChange() {
  if (!m_myDevice) return;
  for (const earmark::AudioDeviceInfo& device : allDevices())
    if (device.uid == m_myDevice->uid) m_myDevice->currentDataSource = device.currentDataSource;
  if (m_myDevice->currentDataSource.empty()) return;
  QComboBox* sources = m_ui->deviceSourceMenu;
  const int at = sources->findText(qs(m_myDevice->currentDataSource));
  if (at >= 0) {
    const QSignalBlocker quiet(sources);
    sources->setCurrentIndex(at);
  }
}

void DeviceController::doDeviceMenu(int index) {
  // A combo box reports -1 when it has no current row.
  if (index < 0 || index >= static_cast<int>(deviceUIDs.size())) return;
  m_chosenUID = deviceUIDs[index];
  m_chosenName.clear();
  for (const earmark::AudioDeviceInfo& device : allDevices())
    if (device.uid == m_chosenUID) m_chosenName = device.name;
  // Stored before the selection, so the user's choice is kept even if selectDevice has to fall
  // back to the default.
  rememberDeviceChoice();
  selectDeviceByUID(m_chosenUID);
  if (m_status == 0) m_stcStatus->setText(qs(statusLine(restingStatus())));
}

void DeviceController::doDeviceSourceMenu(int index) {
  if (!m_devices || !m_myDevice || index < 0) return;
  m_devices->setDataSource(m_myDevice->uid, m_ui->deviceSourceMenu->itemText(index).toStdString());
}

// 0xFFFFFFFF stands for no source. The placeholder "Audio Input" of a device without sources ends
// there too, as there is no source to match it.
uint32_t DeviceController::getDataSource(const std::string& title) const {
  if (title.empty() || !m_myDevice) return 0xFFFFFFFF;
  for (const earmark::AudioDataSource& source : m_myDevice->dataSources)
    if (source.title == title) return source.id;
  return 0xFFFFFFFF;
}

uint32_t DeviceController::chosenDataSource() const {
  return m_ui ? getDataSource(m_ui->deviceSourceMenu->currentText().toStdString()) : 0xFFFFFFFF;
}

// The chosen UID is returned even while another device stands in for it, so the caller gets the
// user's choice and not the fallback.
std::string DeviceController::chosenSourceName() const {
  return !m_chosenUID.empty() ? m_chosenUID : m_myDevice ? m_myDevice->uid : std::string();
}
