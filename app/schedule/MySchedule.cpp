/*
 * Keeps scheduled recordings, stores them as a property list and runs them against a clock.
 * monitorSchedule() is meant to be called repeatedly with the current time; it arms each schedule,
 * starts it at its start date and stops it at its end date. A schedule owns its recorder from a
 * successful startRecord() until stopRecord(), and remembers the file it wrote so that a later
 * start can replace that file but not somebody else's.
 */
#include "MySchedule.h"

#include "OutputPath.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

using outputpath::freeName;
using outputpath::joined;
using outputpath::taken;

}  // namespace

// Both dates begin as `now`, an empty span until the caller sets the end date.
MySchedule::MySchedule(double now, std::string folder, std::string fileName, uint32_t device,
                       std::string deviceName, uint32_t dataSource, float volume,
                       const AudioStreamBasicDescription& format)
    : m_startDate(now),
      m_endDate(now),
      m_saveFolder(std::move(folder)),
      m_fileName(std::move(fileName)),
      m_device(device),
      m_deviceName(std::move(deviceName)),
      m_dataSource(dataSource),
      m_volume(volume),
      m_streamDescription(format) {}

// Deleting a schedule that is recording stops its recorder properly first.
MySchedule::~MySchedule() { stopRecord(); }

std::unique_ptr<MySchedule> MySchedule::initWithCoder(const PlistValue& a) {
  // Only the two dates are required. Other missing values get defaults, such as device 0 and
  // volume 1.0, and a null result makes readScheduleFile() skip the entry.
  if (!a.isDict() || a["schedule_start"].type() != PlistValue::Type::Date ||
      a["schedule_stop"].type() != PlistValue::Type::Date)
    return nullptr;
  auto s = std::make_unique<MySchedule>(
      0, a["schedule_folder"].toString(), a["schedule_name"].toString(),
      static_cast<uint32_t>(a["schedule_device"].toInteger(0)),
      a["schedule_device_name"].toString(),
      static_cast<uint32_t>(a["schedule_src"].toInteger(0xFFFFFFFF)),
      static_cast<float>(a["schedule_vol"].toReal(1.0)), AudioStreamBasicDescription{});
  s->m_startDate = a["schedule_start"].toDate();
  s->m_endDate = a["schedule_stop"].toDate();
  s->m_streamDescription = MyCoreAudioStreamDescription::initWithCoder(a["schedule_desc"]);
  // The runtime fields are never restored.
  return s;
}

PlistValue MySchedule::encodeWithCoder() const {
  // The runtime keys are written as constants, so saving the list during a recording does not
  // store that it was running.
  return PlistValue(PlistValue::Dict{
      {"schedule_start", PlistValue::date(m_startDate)},
      {"schedule_stop", PlistValue::date(m_endDate)},
      {"schedule_folder", PlistValue(m_saveFolder)},
      {"schedule_name", PlistValue(m_fileName)},
      {"schedule_device", PlistValue(static_cast<int64_t>(m_device))},
      {"schedule_device_name", PlistValue(m_deviceName)},
      {"schedule_src", PlistValue(static_cast<int64_t>(m_dataSource))},
      {"schedule_vol", PlistValue(static_cast<double>(m_volume))},
      {"schedule_recording", PlistValue(false)},
      {"schedule_desc", m_streamDescription.encodeWithCoder()},
      {"schedule_rec", PlistValue(int64_t{0})},
      {"schedule_willRec", PlistValue(false)},
  });
}

// The flags are copied, but not the recorder or the record of the written file. A copy marked as
// recording therefore controls no recording, and stopRecord() on it merely clears the mark.
std::unique_ptr<MySchedule> MySchedule::mutableCopy() const {
  auto copy = std::make_unique<MySchedule>(m_startDate, m_saveFolder, m_fileName, m_device,
                                           m_deviceName, m_dataSource, m_volume,
                                           m_streamDescription.audioStreamBasicDescription());
  copy->m_endDate = m_endDate;
  copy->m_bRecording = m_bRecording;
  copy->m_bWillRecord = m_bWillRecord;
  return copy;
}

// lstat does not follow a symbolic link, so a link put in the file's place fails the regular-file
// test. Size and modification time belong to the identity, so a file edited since then no longer
// matches.
std::optional<MySchedule::FileIdentity> MySchedule::identify(const std::string& path) {
  struct stat st;
  if (path.empty() || lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino, st.st_size, st.st_mtime};
}

std::string MySchedule::targetPath() const {
  const std::string path = joined(m_saveFolder, m_fileName);
  // Our own file from earlier in this run, untouched since: replaced.
  if (!m_recordingPath.empty() && m_written && identify(m_recordingPath) == m_written)
    return m_recordingPath;
  // Nothing stands at the earlier path any more, so it can be used again. If a changed or foreign
  // file is there, freeName() picks the path instead and that file is kept.
  if (!m_recordingPath.empty() && !taken(m_recordingPath)) return m_recordingPath;
  return freeName(path);
}

// Returns 0 once the recorder runs, -1 when there is no recorder, or else the status of the step
// that failed.
int MySchedule::startRecord(const ScheduleRecorderFactory& factory, std::string* error) {
  stopRecord();
  m_bRecording = true;  // stopRecord cleared it; the start was attempted
  const std::string path = targetPath();
  std::error_code ec;
  if (path == m_recordingPath) fs::remove(path, ec);  // only ever a file this schedule wrote
  m_recordingPath = path;
  // Forgotten before the attempt, so that after a failed start an old identity cannot make
  // targetPath() claim a file.
  m_written.reset();
  std::unique_ptr<ScheduleRecorder> recorder = factory ? factory() : nullptr;
  if (!recorder) {
    if (error) *error = "no recorder";
    return -1;
  }
  const std::string name = fs::path(path).filename().string();
  int status = recorder->configure(m_device, m_deviceName, m_dataSource, m_volume, m_saveFolder,
                                   name, m_streamDescription.audioStreamBasicDescription(), error);
  if (status == 0) status = recorder->start(error);
  // Keeping the mark prevents a retry, and a new alert, on each monitor pass: monitorSchedule()
  // then just waits for the end date.
  if (status != 0) return status;  // the recorder goes; the schedule stays marked recording
  m_recorder = std::move(recorder);
  return 0;
}

void MySchedule::stopRecord() {
  if (m_recorder) {
    m_recorder->stop();
    m_recorder.reset();
    // Taken after stop(), when the recorder is done with the file; an identity read earlier would
    // not match its final size and time.
    m_written = identify(m_recordingPath);
  }
  // Cleared even without a recorder, which also resets the mark left by a failed start.
  m_bRecording = false;
}

// Takes each schedule through unarmed, armed and recording. With start 100 and end 160, a pass at
// 90 arms it, one at 100 starts it and one at 160 stops and disarms it; at 161 the end is past, so
// it stays idle. If the first pass comes at 130, it arms and starts in that same pass and records
// the remaining time.
std::vector<ScheduleFailure> monitorSchedule(ScheduleList& list, double now,
                                             const ScheduleRecorderFactory& factory) {
  std::vector<ScheduleFailure> failures;
  for (const std::unique_ptr<MySchedule>& s : list) {
    if (!s->getWillRecord()) {
      if (s->getDate(false) > now)
        s->setWillRecord(true);
      else
        continue;
    }
    if (s->getRecording()) {
      if (now < s->getDate(false)) continue;
      s->stopRecord();
      s->setRecording(false);
      s->setWillRecord(false);
      continue;
    }
    if (s->getDate(true) > now) continue;
    s->setRecording(true);
    std::string error;
    if (const int status = s->startRecord(factory, &error))
      failures.push_back(ScheduleFailure{s->getDate(true), s->getDate(false), status, error});
  }
  return failures;
}

// A running recording is ended before the dates change, and the schedule is left armed so that the
// next passes judge it by the new dates.
void updateSchedule(MySchedule& s, double start, double end) {
  if (s.getRecording()) {
    s.stopRecord();
    s.setRecording(false);
    s.setWillRecord(true);
  }
  s.setStartDate(start);
  s.setEndDate(end);
}

// Ends only the recording. The dates and the armed flag stay, so a later monitor pass can start
// the schedule again while it is still in the list.
void cancelSchedule(MySchedule& s) {
  if (!s.getRecording()) return;
  s.stopRecord();
  s.setRecording(false);
}

ScheduleList readScheduleFile(const std::string& path) {
  ScheduleList list;
  const std::optional<PlistValue> root = readPlistFile(path);
  if (!root || !root->isArray()) return list;
  // An entry that cannot be read is dropped by itself and the rest of the list is kept.
  for (const PlistValue& item : root->array())
    if (auto s = MySchedule::initWithCoder(item)) list.push_back(std::move(s));
  return list;
}

bool writeScheduleFile(const std::string& path, const ScheduleList& list) {
  PlistValue::Array items;
  for (const auto& s : list) items.push_back(s->encodeWithCoder());
  return writePlistFile(path, PlistValue(std::move(items)));
}

std::string scheduleDateText(double date) {
  // The cast drops fractions of a second, so 59.9 shows as 59.
  const std::time_t t = static_cast<std::time_t>(date);
  std::tm local{};
  localtime_r(&t, &local);
  // The pattern gives 19 characters for a four-digit year, well within the buffer.
  char text[32];
  std::strftime(text, sizeof text, "%m/%d/%Y %H:%M:%S", &local);
  return text;
}

double scheduleNow() {
  using namespace std::chrono;
  // This is the wall clock, with fractions of a second; setting the system time therefore shifts
  // when schedules start and stop.
  return duration<double>(system_clock::now().time_since_epoch()).count();
}
