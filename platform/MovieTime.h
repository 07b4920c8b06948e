// A position or duration of a movie: a time value counted in units of
// 1/timeScale second. Movies of this platform count milliseconds (scale 1000).
#pragma once

#include <cstdint>

namespace earmark {

struct MovieTime {
  int64_t timeValue = 0;
  int32_t timeScale = 1000;
  uint32_t flags = 0;

  int64_t milliseconds() const { return timeScale > 0 ? timeValue * 1000 / timeScale : 0; }
  static MovieTime fromMilliseconds(int64_t ms) { return MovieTime{ms, 1000, 0}; }
  bool operator==(const MovieTime& o) const {
    return timeValue == o.timeValue && timeScale == o.timeScale && flags == o.flags;
  }
};

}  // namespace earmark
