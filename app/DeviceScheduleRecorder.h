// A scheduled recording's recorder: a DCAudioFileRecorder on the device saved
// with the schedule, found again by its source name.
#pragma once

#include "MySchedule.h"
#include "RecordingEnd.h"

#include <functional>
#include <memory>
#include <string>

class DCAudioFileRecorder;
namespace earmark {
class AudioDevices;
}

class DeviceScheduleRecorder : public ScheduleRecorder {
 public:
  // The device index now of a saved source name and index.
  using DeviceResolver = std::function<uint32_t(const std::string& sourceName, uint32_t index)>;
  // devices: the controller's device list (borrowed; may be null); failureText
  // gives the user's text for a recorder status.
  // onEnd is told, on the reporting thread, when the recording ends by itself
  // (its device or the server went, the file could not be written).
  DeviceScheduleRecorder(earmark::AudioDevices* devices, DeviceResolver resolve,
                         std::function<std::string(int)> failureText,
                         RecordingEndNotice::Handler onEnd);
  ~DeviceScheduleRecorder() override;

  int configure(uint32_t device, const std::string& deviceName, uint32_t dataSource, float volume,
                const std::string& folder, const std::string& fileName,
                const AudioStreamBasicDescription& format, std::string* error) override;
  int start(std::string* error) override;
  void stop() override;

  DCAudioFileRecorder* recorder() const { return m_recorder.get(); }
  // Which recording this is, for the end notice's report.
  void setSerial(uint64_t serial) { m_serial = serial; }
  uint64_t serial() const { return m_serial; }

 private:
  std::string reason(int status) const;

  DeviceResolver m_resolve;
  std::function<std::string(int)> m_failureText;
  std::unique_ptr<DCAudioFileRecorder> m_recorder;
  uint64_t m_serial = 0;
};
