// One marked piece of the editor's input file, with the texts the clip table
// shows and edits. Times are milliseconds; -1 marks an invalid time.
#pragma once

#include "MovieTime.h"

#include <cstdint>
#include <string>

class audioClip {
 public:
  audioClip() = default;
  // start, end and duration in ms; the movie times are kept only when the
  // file is playable. The three texts are filled.
  audioClip(int64_t start, int64_t end, int64_t duration, bool play, earmark::MovieTime qtStart,
            earmark::MovieTime qtEnd, earmark::MovieTime qtDuration);
  static audioClip initWithParam(int64_t start, int64_t end, int64_t duration, bool play,
                                 earmark::MovieTime qtStart, earmark::MovieTime qtEnd,
                                 earmark::MovieTime qtDuration) {
    return audioClip(start, end, duration, play, qtStart, qtEnd, qtDuration);
  }

  int64_t m_iStart() const { return mStart; }
  void setM_iStart(int64_t v) { mStart = v; }
  int64_t m_iEnd() const { return mEnd; }
  void setM_iEnd(int64_t v) { mEnd = v; }
  int64_t m_iDuration() const { return mDuration; }
  void setM_iDuration(int64_t v) { mDuration = v; }
  const std::string& m_strStart() const { return mStrStart; }
  void setM_strStart(std::string v) { mStrStart = std::move(v); }
  const std::string& m_strEnd() const { return mStrEnd; }
  void setM_strEnd(std::string v) { mStrEnd = std::move(v); }
  const std::string& m_strInterval() const { return mStrInterval; }
  void setM_strInterval(std::string v) { mStrInterval = std::move(v); }
  bool m_bPlayClip() const { return mPlayClip; }
  void setM_bPlayClip(bool v) { mPlayClip = v; }
  earmark::MovieTime m_qtStart() const { return mQtStart; }
  void setM_qtStart(earmark::MovieTime v) { mQtStart = v; }
  earmark::MovieTime m_qtEnd() const { return mQtEnd; }
  void setM_qtEnd(earmark::MovieTime v) { mQtEnd = v; }
  earmark::MovieTime m_qtDuration() const { return mQtDuration; }
  void setM_qtDuration(earmark::MovieTime v) { mQtDuration = v; }

  // The start (true) or end (false) text from its millisecond value.
  void setTimeStr(bool start);
  void updateTimeStr();
  // The time text of end - start when 0 <= start < end <= duration, else empty.
  void updateIntervalStr();
  // 0 <= start < end and start < duration: the clip goes into a run.
  bool isValidForRun() const { return mStart >= 0 && mStart < mEnd && mStart < mDuration; }

 private:
  int64_t mStart = -1;
  int64_t mEnd = -1;
  int64_t mDuration = 0;
  std::string mStrStart, mStrEnd, mStrInterval;
  bool mPlayClip = false;
  earmark::MovieTime mQtStart, mQtEnd, mQtDuration;
};

// Orders by start, then by end: -1, 0 or 1.
int compareAudioClip(const audioClip& a, const audioClip& b, void* context = nullptr);
