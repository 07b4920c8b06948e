// The editor's clips and marks: marking from the slider, the overlap rule,
// edits in the clip table, selection, deleting and adding. Qt-free; the tab
// shows what this holds. Times are milliseconds, -1 for none.
#pragma once

#include "audioClip.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

class editorClips {
 public:
  enum class Column { Index, Start, End, Interval, Other };

  // A new file: no clips, no marks, no playing clip.
  void reset(int64_t durationMs, bool playable, earmark::MovieTime qtDuration);

  // The file's length as decoding found it replaces the declared one (for
  // the clips too); marks and clips stay, and those beyond it are not valid.
  void setDuration(int64_t durationMs, earmark::MovieTime qtDuration);

  // Marks the start (true) or end (false) at slider value 0..100; a playable
  // file also keeps the movie's position. Returns the mark in ms.
  int64_t mark(bool start, double sliderValue, std::optional<earmark::MovieTime> movieNow);
  // 0 <= start < end <= duration.
  bool canTrim() const;
  // The overlap rule for the marks; with edited < 0 a new clip is appended.
  // False (nothing changed) unless the marks make a clip.
  bool sliderCut(int edited);

  // The table's text for a cell; empty for a row beyond the clips.
  std::string handleEditTable(Column column, int row) const;
  // A typed start or end: sets the clip's text and time and the mark (-1 when
  // outside the file), updates the interval and runs the overlap rule; true
  // when the rule ran (the marks make a clip).
  bool setEditObjectValue(const std::string& text, Column column, int row);

  // Rows selected in the table. With exactly one the marks take that clip and
  // it becomes the playing clip; true then.
  bool selectRows(const std::vector<int>& rows);
  // Removes the rows' clips; marks equal to a removed clip's times are cleared.
  void deleteRows(std::vector<int> rows);
  // Appends an empty clip [0, 0].
  void add();

  // key = start / duration, value = end / duration, for clips with a non-zero duration.
  std::map<float, float> dicSelections() const;
  // The clips a run writes: valid ones, in start order.
  std::vector<audioClip> clipsForRun() const;
  bool hasValidClip() const;

  // The clip to play first: the playing clip, or 0 when none or out of range.
  int firstClipToPlay() const;

  const std::vector<audioClip>& clips() const { return m_arrClips; }
  int64_t m_iStart = -1, m_iEnd = -1;
  earmark::MovieTime m_qtEdtStart, m_qtEdtEnd;
  int m_iPlayingClip = -1;
  int64_t m_edtDuration = 0;
  bool m_bMoviePlay = false;
  earmark::MovieTime m_qtDuration;

 private:
  std::vector<audioClip> m_arrClips;
};
