/*
 * Adapts one DCAudioFileRecorder to the configure, start and stop calls of a schedule, made in
 * that order. The recorder is created with the object and destroyed by stop(), so one object
 * serves one recording and neither configure() nor start() may follow stop().
 */
#include "DeviceScheduleRecorder.h"

#include "DCAudioFileRecorder.h"

DeviceScheduleRecorder::DeviceScheduleRecorder(earmark::AudioDevices* devices,
                                               DeviceResolver resolve,
                                               std::function<std::string(int)> failureText,
                                               RecordingEndNotice::Handler onEnd)
    : m_resolve(std::move(resolve)),
      m_failureText(std::move(failureText)),
      m_recorder(std::make_unique<DCAudioFileRecorder>(devices)) {
  if (onEnd) m_recorder->endNotice().setHandler(std::move(onEnd));
}

// Defined here because the header only forward-declares DCAudioFileRecorder, and unique_ptr needs
// the full type to delete it.
DeviceScheduleRecorder::~DeviceScheduleRecorder() = default;

int DeviceScheduleRecorder::configure(uint32_t device, const std::string& deviceName,
                                      uint32_t dataSource, float volume, const std::string& folder,
                                      const std::string& fileName,
                                      const AudioStreamBasicDescription& format,
                                      std::string* error) {
  // The saved index may belong to another device by now, so the resolver looks it up again by
  // name; without a resolver it is used as saved.
  const uint32_t index = m_resolve ? m_resolve(deviceName, device) : device;
  const int status =
      m_recorder->ConfigureRecorder(index, dataSource, volume, folder, fileName, &format);
  if (status != 0 && error) *error = reason(status);
  return status;
}

std::string DeviceScheduleRecorder::reason(int status) const {
  // The recorder's own start error wins over the general text for the status.
  if (!m_recorder->startError().empty()) return m_recorder->startError();
  return m_failureText ? m_failureText(status) : "error " + std::to_string(status) + ".";
}

int DeviceScheduleRecorder::start(std::string* error) {
  const int status = m_recorder->Start();
  if (status != 0 && error) *error = reason(status);
  return status;
}

void DeviceScheduleRecorder::stop() {
  m_recorder->Stop();
  m_recorder.reset();  // completes the file
}
