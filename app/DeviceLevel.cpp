// DeviceController: the input volume slider, which shows and
// follows the device's own volume, the level meter and "Monitor input".
#include "DCAudioFileRecorder.h"
#include "DeviceController.h"
#include "InputMonitor.h"
#include "LevelMeter.h"
#include "LevelTap.h"
#include "ui_MainWindow.h"

#include <QCheckBox>
#include <QEvent>
#include <QSlider>
#include <QTimer>

#include <cmath>
#include <cstdio>

namespace {

constexpr int kMeterIntervalMs = 40;  // 25 Hz

}  // namespace

void DeviceController::doVolumeSlider() {
  setVolImage();
  // The user moved it: the device's volume follows at once (system-wide).
  if (m_devices && m_myDevice) m_devices->setInputVolume(*m_myDevice, vol());
}

// The way back from the device to the slider. It returns early while the user holds the knob, so a
// volume report cannot pull the knob out of their hand.
void DeviceController::showDeviceVolume() {
  QSlider* slider = m_ui->m_volSld;
  if (!m_myDevice || slider->isSliderDown()) return;
  const int range = slider->maximum() - slider->minimum();
  // The volume is taken as a fraction of the slider's range: with a slider from 0 to 100, a volume
  // of 0.426 gives 42.6, which lround makes 43.
  const int position =
      slider->minimum() + static_cast<int>(std::lround(m_myDevice->volume * range));
  if (slider->value() != position) {
    // Without the blocker, setValue would announce a change that looks like a user's move, and the
    // rounded volume could be written back to the device.
    const QSignalBlocker quiet(slider);
    slider->setValue(position);
  }
  setVolImage();
}

// Compares what should run with what does run, so it can be called after a change of device, tab
// or recorder. A recording rules the monitor out, because updateMeter then reads the recorder's
// own tap.
void DeviceController::updateMonitor() {
  const bool wanted =
      m_ui && m_shown && m_ui->m_chkMonitor->isChecked() && !m_audioFileRecorder && m_myDevice;
  if (!wanted) {
    stopMonitor();
    return;
  }
  // The stream already open on this device is kept; repeated device events would otherwise restart
  // it.
  if (m_monitor && m_monitor->uid == m_myDevice->uid) return;
  stopMonitor();
  auto monitor = std::make_unique<InputMonitor>();
  monitor->uid = m_myDevice->uid;
  monitor->channels = m_myDevice->inputChannels ? m_myDevice->inputChannels : 1;
  const uint32_t rate = m_myDevice->sampleRate ? m_myDevice->sampleRate : 48000;
  std::string error;
  monitor->input = earmark::AudioInput::open(monitor->uid, rate, monitor->channels,
                                             &InputMonitor::feed, monitor.get(), &error);
  if (!monitor->input || !monitor->input->start()) {
    std::fprintf(stderr, "input monitor: %s\n", error.empty() ? "cannot start" : error.c_str());
    return;
  }
  // Stored once the stream has started, so a set m_monitor means a running input. The move leaves
  // the object at the address that feed was given.
  m_monitor = std::move(monitor);
  updateMeterTimer();
}

void DeviceController::stopMonitor() {
  if (!m_monitor) return;
  m_monitor.reset();  // closes the stream
  updateMeterTimer();
}

// A set m_meterTimer means a running timer. stopMonitor calls this after its reset, because the
// condition reads m_monitor.
void DeviceController::updateMeterTimer() {
  const bool run = m_shown && (m_audioFileRecorder || m_monitor);
  if (run && !m_meterTimer) {
    m_meterTimer = new QTimer(this);
    m_meterTimer->setInterval(kMeterIntervalMs);
    connect(m_meterTimer, &QTimer::timeout, this, &DeviceController::updateMeter);
    m_meterTimer->start();
  } else if (!run && m_meterTimer) {
    delete m_meterTimer;
    m_meterTimer = nullptr;
    if (m_ui) m_ui->m_levelMeter->clear();
  }
}

void DeviceController::updateMeter() {
  LevelTap* tap = m_audioFileRecorder ? &m_audioFileRecorder->levelTap()
                  : m_monitor         ? &m_monitor->tap
                                      : nullptr;
  if (!tap) return;
  const LevelTap::Level level = tap->take();
  m_ui->m_levelMeter->setPaused(m_status == 2);
  m_ui->m_levelMeter->setLevel(level.peakDb, level.rmsDb);
}

void DeviceController::updateShownOnScreen() {
  if (!m_ui) return;
  const QWidget* page = m_ui->tabDevice;
  const bool shown = page->isVisible() && !page->window()->isMinimized();
  if (shown == m_shown) return;
  m_shown = shown;
  updateMonitor();
  // Needed besides updateMonitor, which does not touch the timer when a recorder runs and there is
  // no monitor to stop.
  updateMeterTimer();
  if (!m_shown) m_ui->m_levelMeter->clear();
}

bool DeviceController::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
      // The visibility flags are settled once the event has been handled.
      QMetaObject::invokeMethod(this, &DeviceController::updateShownOnScreen, Qt::QueuedConnection);
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}
