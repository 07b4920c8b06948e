/*
 * Reduces the schedule list to one state in a single pass: a schedule that holds a recorder ends
 * the search, otherwise the earliest armed start seen so far is kept.
 */
#include "ScheduleState.h"

#include <ctime>

namespace {

std::tm localOf(double date) {
  const std::time_t t = static_cast<std::time_t>(date);
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

bool sameDay(const std::tm& a, const std::tm& b) {
  return a.tm_year == b.tm_year && a.tm_yday == b.tm_yday;
}

}  // namespace

std::string scheduleTimeText(double date, double day) {
  const std::tm when = localOf(date);
  char text[32];
  std::strftime(text, sizeof text, sameDay(when, localOf(day)) ? "%H:%M" : "%Y-%m-%d %H:%M", &when);
  return text;
}

ScheduleState scheduleState(const ScheduleList& list, double now) {
  ScheduleState state;
  for (const auto& s : list) {
    const double start = s->getDate(true), end = s->getDate(false);
    // An end equal to now has passed, as in monitorSchedule.
    if (end <= now) continue;
    if (s->recorder()) {
      state = {ScheduleState::Kind::Recording, s.get(),
               "Recording until " + scheduleTimeText(end, now)};
      return state;  // a recording says more than a plan
    }
    // Marked recording without a recorder means the start failed; it is not retried, so it must
    // not be announced as planned.
    const bool armed = !s->getRecording();
    if (armed && (state.kind == ScheduleState::Kind::None || start < state.schedule->getDate(true)))
      state = {ScheduleState::Kind::Armed, s.get(),
               "Scheduled " + scheduleTimeText(start, now) + "–" + scheduleTimeText(end, start)};
  }
  return state;
}
