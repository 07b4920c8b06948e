#include "DeviceScheduleRecorder.h"

#include "AudioDevices.h"
#include "DCAudioFileRecorder.h"

DeviceScheduleRecorder::DeviceScheduleRecorder(earmark::AudioDevices* devices,
                                               std::function<std::string(int)> failureText)
    : m_devices(devices),
      m_failureText(std::move(failureText)),
      m_recorder(std::make_unique<DCAudioFileRecorder>(devices)) {}

DeviceScheduleRecorder::~DeviceScheduleRecorder() = default;

int DeviceScheduleRecorder::configure(uint32_t device, const std::string& deviceName,
                                      uint32_t dataSource, float volume, const std::string& folder,
                                      const std::string& fileName,
                                      const AudioStreamBasicDescription& format,
                                      std::string* error) {
  // Indices change across server restarts: the source of the saved name wins.
  // A saved name that is gone gives the default input (an index no device has).
  uint32_t index = device;
  if (!deviceName.empty() && m_devices) {
    index = 0xFFFFFFFF;
    for (const earmark::AudioDeviceInfo& d : m_devices->allDevices())
      if (d.uid == deviceName) index = d.deviceID;
  }
  const int status =
      m_recorder->ConfigureRecorder(index, dataSource, volume, folder, fileName, &format);
  if (status != 0 && error && m_failureText) *error = m_failureText(status);
  return status;
}

int DeviceScheduleRecorder::start(std::string* error) {
  const int status = m_recorder->Start();
  if (status != 0 && error && m_failureText) *error = m_failureText(status);
  return status;
}

void DeviceScheduleRecorder::stop() {
  m_recorder->Stop();
  m_recorder.reset();  // completes the file
}
