// Scheduled recordings: one schedule records the chosen input device, with the
// chosen format, volume and output file, between a start and an end date.
// The schedule list is archived in "schedule.arch" (an array of one dict per
// schedule); the monitor, run on every tick of the state timer with the
// current date, starts and stops the recordings. Dates are seconds since
// 1970-01-01 UTC. Plain C++: the recorder comes from a factory, so tests drive
// the monitor with a clock and a recorder of their own. Main thread only.
//
// A schedule never deletes a file it did not write itself: when its path is
// taken at the start, it records into the first free "name(n).ext" instead. A
// start after an update replaces the file this schedule wrote earlier in the
// run, when that file is still the one it wrote.
#pragma once

#include "AudioTypes.h"
#include "MyCoreAudioStreamDescription.h"
#include "PropertyList.h"

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What a schedule's recording needs of a device recorder.
class ScheduleRecorder {
 public:
  virtual ~ScheduleRecorder() = default;
  // deviceName is the device's source name, used when that source exists
  // (indices change across server restarts), else the device index. 0 or the
  // recorder's status, with its reason in *error.
  virtual int configure(uint32_t device, const std::string& deviceName, uint32_t dataSource,
                        float volume, const std::string& folder, const std::string& fileName,
                        const AudioStreamBasicDescription& format, std::string* error) = 0;
  virtual int start(std::string* error) = 0;
  // Stops and completes the file.
  virtual void stop() = 0;
};
using ScheduleRecorderFactory = std::function<std::unique_ptr<ScheduleRecorder>()>;

class MySchedule {
 public:
  // initWithParam: both dates `now`; not recording, no recorder, not armed.
  MySchedule(double now, std::string folder, std::string fileName, uint32_t device,
             std::string deviceName, uint32_t dataSource, float volume,
             const AudioStreamBasicDescription& format);
  ~MySchedule();  // a running recorder is stopped and its file completed
  MySchedule(const MySchedule&) = delete;
  MySchedule& operator=(const MySchedule&) = delete;

  // One archived schedule; nothing when it is no dict or lacks a date.
  static std::unique_ptr<MySchedule> initWithCoder(const PlistValue& archive);
  // The runtime fields are written as false, 0 and false.
  PlistValue encodeWithCoder() const;
  // A copy of every field with the same flags, without a recorder.
  std::unique_ptr<MySchedule> mutableCopy() const;

  void setStartDate(double date) { m_startDate = date; }
  void setEndDate(double date) { m_endDate = date; }
  double getDate(bool start) const { return start ? m_startDate : m_endDate; }
  bool getRecording() const { return m_bRecording; }
  void setRecording(bool recording) { m_bRecording = recording; }
  bool getWillRecord() const { return m_bWillRecord; }
  void setWillRecord(bool willRecord) { m_bWillRecord = willRecord; }

  // Starts this schedule's recording with a recorder from `factory`: 0, or the
  // recorder's status (its reason in *error) and no recorder remains.
  int startRecord(const ScheduleRecorderFactory& factory, std::string* error);
  // Stops and deletes the recorder, which completes the file; not recording.
  void stopRecord();

  const std::string& saveFolder() const { return m_saveFolder; }
  const std::string& fileName() const { return m_fileName; }
  uint32_t device() const { return m_device; }
  const std::string& deviceName() const { return m_deviceName; }
  uint32_t dataSource() const { return m_dataSource; }
  float volume() const { return m_volume; }
  const MyCoreAudioStreamDescription& streamDescription() const { return m_streamDescription; }
  ScheduleRecorder* recorder() const { return m_recorder.get(); }
  // The file the current or last recording of this run writes or wrote; empty before one.
  const std::string& recordingPath() const { return m_recordingPath; }

 private:
  struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::time_t modified = 0;
    bool operator==(const FileIdentity& o) const {
      return device == o.device && inode == o.inode && size == o.size && modified == o.modified;
    }
  };
  static std::optional<FileIdentity> identify(const std::string& path);
  std::string targetPath() const;

  double m_startDate = 0;
  double m_endDate = 0;
  std::string m_saveFolder;
  std::string m_fileName;
  uint32_t m_device = 0;
  std::string m_deviceName;
  uint32_t m_dataSource = 0xFFFFFFFF;
  float m_volume = 1.0f;
  bool m_bRecording = false;
  MyCoreAudioStreamDescription m_streamDescription;
  std::unique_ptr<ScheduleRecorder> m_recorder;
  bool m_bWillRecord = false;
  // Runtime only: the file this schedule wrote, and what it was when completed.
  std::string m_recordingPath;
  std::optional<FileIdentity> m_written;
};

using ScheduleList = std::vector<std::unique_ptr<MySchedule>>;

// A start that failed in the recorder, for the user to be told.
struct ScheduleFailure {
  double startDate = 0, endDate = 0;
  int status = 0;
  std::string error;
};

// One monitor pass at `now`, schedules in list order:
//  1. not armed: armed when its end lies after now, else skipped (a schedule
//     whose end has passed is never armed again);
//  2. armed and recording: at or after its end, stopped, not recording, not armed;
//  3. armed and not recording: at or after its start, marked recording and started.
// A schedule armed in step 1 goes on to step 3 in the same pass. A start that
// fails stays marked recording (it is not retried) until its end.
std::vector<ScheduleFailure> monitorSchedule(ScheduleList& list, double now,
                                             const ScheduleRecorderFactory& factory);

// The window's update of one schedule: a running recording is stopped (its
// file completed) and the schedule is re-armed; then both dates are replaced.
void updateSchedule(MySchedule& schedule, double start, double end);
// Before a schedule is deleted: a running recording is stopped.
void cancelSchedule(MySchedule& schedule);

// "schedule.arch": the list, or an empty one when the file is missing or unreadable.
ScheduleList readScheduleFile(const std::string& path);
// Writes the list atomically; false on failure.
bool writeScheduleFile(const std::string& path, const ScheduleList& list);

// A date as the schedule window shows it: "MM/dd/yyyy HH:mm:ss", local time.
std::string scheduleDateText(double date);
// The current date.
double scheduleNow();
