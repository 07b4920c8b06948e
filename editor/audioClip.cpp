/*
 * Keeps a clip's three display texts in step with its millisecond times and gives clips their
 * order; the header's plain setters change one field each, so code that moves a time must refresh
 * the matching texts itself.
 */
#include "audioClip.h"

#include "Tool.h"

audioClip::audioClip(int64_t start, int64_t end, int64_t duration, bool play,
                     earmark::MovieTime qtStart, earmark::MovieTime qtEnd,
                     earmark::MovieTime qtDuration)
    : mStart(start), mEnd(end), mDuration(duration), mPlayClip(play) {
  if (play) {
    mQtStart = qtStart;
    mQtEnd = qtEnd;
    mQtDuration = qtDuration;
  }
  updateTimeStr();
  updateIntervalStr();
}

void audioClip::setTimeStr(bool start) {
  if (start)
    mStrStart = Tool::timeToStr(mStart);
  else
    mStrEnd = Tool::timeToStr(mEnd);
}

void audioClip::updateTimeStr() {
  setTimeStr(true);
  setTimeStr(false);
}

void audioClip::updateIntervalStr() {
  // A 5000 to 8000 clip in a 10000 ms file shows the text of 3000; with an end of 12000 the text
  // is cleared.
  if (mStart >= 0 && mStart < mEnd && mEnd <= mDuration)
    mStrInterval = Tool::timeToStr(mEnd - mStart);
  else
    mStrInterval.clear();
}

int compareAudioClip(const audioClip& a, const audioClip& b, void*) {
  if (a.m_iStart() < b.m_iStart()) return -1;
  if (a.m_iStart() != b.m_iStart()) return 1;
  if (a.m_iEnd() < b.m_iEnd()) return -1;
  if (a.m_iEnd() > b.m_iEnd()) return 1;
  return 0;
}
