// What the Device tab says about the schedules: the one that records, else
// the next one armed. Texts in local time: "Scheduled 17:00–18:00" (with the
// start's date when it is not today, the end's when it is another day than
// the start), "Recording until 18:00".
#pragma once

#include "MySchedule.h"

#include <string>

struct ScheduleState {
  enum class Kind { None, Armed, Recording };
  Kind kind = Kind::None;
  const MySchedule* schedule = nullptr;
  std::string text;
};

ScheduleState scheduleState(const ScheduleList& list, double now);

// "HH:MM", prefixed with "YYYY-MM-DD " when `date` falls on another day than `day`.
std::string scheduleTimeText(double date, double day);
