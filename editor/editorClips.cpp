/*
 * Keeps the list of clips and the current start and end marks in step with each other. Marks come
 * from the slider, a typed cell or a selected row; sliderCut then checks them against the list and
 * drops the clips they collide with. The playing clip is held as an index into the list, so the
 * methods that remove clips also renumber it. The file's length has to be set before marking,
 * since slider values are scaled by it and canTrim compares against it.
 */
#include "editorClips.h"

#include "Tool.h"

#include <algorithm>

void editorClips::reset(int64_t durationMs, bool playable, earmark::MovieTime qtDuration) {
  m_arrClips.clear();
  m_iStart = m_iEnd = -1;
  m_qtEdtStart = m_qtEdtEnd = earmark::MovieTime{};
  m_iPlayingClip = -1;
  m_edtDuration = durationMs;
  m_bMoviePlay = playable;
  m_qtDuration = qtDuration;
}

// Marks and clip times are not rescaled: an end mark of 5000 stays 5000 when the length drops to
// 4000, and canTrim then refuses it.
void editorClips::setDuration(int64_t durationMs, earmark::MovieTime qtDuration) {
  m_edtDuration = durationMs;
  m_qtDuration = qtDuration;
  for (audioClip& clip : m_arrClips) {
    clip.setM_iDuration(durationMs);
    clip.setM_qtDuration(qtDuration);
  }
}

int64_t editorClips::mark(bool start, double sliderValue,
                          std::optional<earmark::MovieTime> movieNow) {
  const double f = sliderValue / 100.0;
  // The cast drops the fraction: slider 33.35 over 1000 ms gives 333.
  const auto ms = static_cast<int64_t>(f * static_cast<double>(m_edtDuration));
  if (start) {
    if (m_bMoviePlay && movieNow) m_qtEdtStart = *movieNow;
    m_iStart = ms;
  } else {
    if (m_bMoviePlay && movieNow) m_qtEdtEnd = *movieNow;
    m_iEnd = ms;
  }
  return ms;
}

bool editorClips::canTrim() const {
  // Unset marks need no test of their own: a start of -1 fails the first comparison, and an end of
  // -1 cannot exceed a start of 0 or more.
  return m_iStart >= 0 && m_iStart < m_iEnd && m_iEnd <= m_edtDuration;
}

bool editorClips::sliderCut(int edited) {
  if (!canTrim()) return false;
  // A point lies inside a clip from its start up to, not including, its end.
  auto inside = [](int64_t p, const audioClip& c) { return c.m_iStart() <= p && p < c.m_iEnd(); };
  std::vector<audioClip> kept;
  kept.reserve(m_arrClips.size() + 1);
  int playing = -1;
  for (size_t i = 0; i < m_arrClips.size(); ++i) {
    const audioClip& c = m_arrClips[i];
    // A clip collides when either mark lies inside it or the marks enclose it. With marks 2000 to
    // 5000, a clip 1000 to 3000 goes, while 1000 to 2000 stays because its end is not part of it.
    // Empty clips never collide, so rows from add() survive until they are filled in.
    const bool overlaps =
        c.m_iEnd() > c.m_iStart() && (inside(m_iStart, c) || inside(m_iEnd, c) ||
                                      (m_iStart <= c.m_iStart() && c.m_iEnd() <= m_iEnd));
    // The edited row holds the new time itself and would collide with its own marks, so it is
    // exempt.
    if (static_cast<int>(i) == edited || !overlaps) {
      // The size of kept before the push is the clip's new index: if clip 2 plays and clip 0 is
      // dropped, it becomes 1. A dropped playing clip leaves -1.
      if (static_cast<int>(i) == m_iPlayingClip) playing = static_cast<int>(kept.size());
      kept.push_back(c);
    }
  }
  m_arrClips = std::move(kept);
  m_iPlayingClip = playing;
  if (edited < 0)
    m_arrClips.emplace_back(m_iStart, m_iEnd, m_edtDuration, m_bMoviePlay, m_qtEdtStart, m_qtEdtEnd,
                            m_qtDuration);
  return true;
}

std::string editorClips::handleEditTable(Column column, int row) const {
  if (row < 0 || row >= static_cast<int>(m_arrClips.size())) return {};
  const audioClip& c = m_arrClips[static_cast<size_t>(row)];
  switch (column) {
    case Column::Index:
      return std::to_string(row + 1);
    case Column::Start:
      return c.m_strStart();
    case Column::End:
      return c.m_strEnd();
    case Column::Interval:
      return c.m_strInterval();
    default:
      return {};
  }
}

bool editorClips::setEditObjectValue(const std::string& text, Column column, int row) {
  if (row < 0 || row >= static_cast<int>(m_arrClips.size())) return false;
  if (column != Column::Start && column != Column::End) return false;
  audioClip& c = m_arrClips[static_cast<size_t>(row)];
  int64_t ms = Tool::strToTime(text);
  // An unusable time becomes -1 in both the clip and the mark, which makes canTrim fail, so
  // sliderCut removes nothing.
  if (ms < 0 || ms > m_edtDuration) ms = -1;
  if (column == Column::Start) {
    c.setM_strStart(text);
    c.setM_iStart(ms);
    // The opposite mark is not read from the row; the overlap rule uses whatever selectRows or an
    // earlier mark left there.
    m_iStart = ms;
  } else {
    c.setM_strEnd(text);
    c.setM_iEnd(ms);
    m_iEnd = ms;
  }
  c.updateIntervalStr();
  return sliderCut(row);
}

bool editorClips::selectRows(const std::vector<int>& rows) {
  if (rows.size() != 1 || rows[0] < 0 || rows[0] >= static_cast<int>(m_arrClips.size()))
    return false;
  const audioClip& c = m_arrClips[static_cast<size_t>(rows[0])];
  m_iStart = c.m_iStart();
  m_iEnd = c.m_iEnd();
  m_qtEdtStart = c.m_qtStart();
  m_qtEdtEnd = c.m_qtEnd();
  m_iPlayingClip = rows[0];
  return true;
}

void editorClips::deleteRows(std::vector<int> rows) {
  // Rows are made unique and removed from the highest down, so an erase never shifts a row still
  // to be handled. For {2, 0, 2}, clip 2 goes and then clip 0; a repeated 2 would take the clip
  // that had moved into its place.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    const int row = *it;
    if (row < 0 || row >= static_cast<int>(m_arrClips.size())) continue;
    const audioClip& c = m_arrClips[static_cast<size_t>(row)];
    // The marks are compared before the erase, because c refers into the vector.
    if (m_iStart == c.m_iStart()) m_iStart = -1;
    if (m_iEnd == c.m_iEnd()) m_iEnd = -1;
    m_arrClips.erase(m_arrClips.begin() + row);
    // Clips behind the erased one move up by one: playing clip 3 becomes 2 when row 1 goes.
    if (m_iPlayingClip == row)
      m_iPlayingClip = -1;
    else if (m_iPlayingClip > row)
      --m_iPlayingClip;
  }
}

void editorClips::add() {
  m_arrClips.emplace_back(0, 0, m_edtDuration, m_bMoviePlay, earmark::MovieTime{},
                          earmark::MovieTime{}, m_qtDuration);
}

std::map<float, float> editorClips::dicSelections() const {
  std::map<float, float> dic;
  for (const audioClip& c : m_arrClips) {
    if (c.m_iDuration() == 0) continue;
    const auto d = static_cast<float>(c.m_iDuration());
    // A clip 2500 to 5000 of 10000 ms gives 0.25 -> 0.5. Clips with the same start share a key,
    // and the later one in the list replaces the earlier.
    dic[static_cast<float>(c.m_iStart()) / d] = static_cast<float>(c.m_iEnd()) / d;
  }
  return dic;
}

std::vector<audioClip> editorClips::clipsForRun() const {
  std::vector<audioClip> run;
  for (const audioClip& c : m_arrClips)
    if (c.isValidForRun()) run.push_back(c);
  // Only the copies are sorted, so table rows keep their order; clips that compare equal stay in
  // list order.
  std::stable_sort(run.begin(), run.end(), [](const audioClip& a, const audioClip& b) {
    return compareAudioClip(a, b) < 0;
  });
  return run;
}

bool editorClips::hasValidClip() const {
  return std::any_of(m_arrClips.begin(), m_arrClips.end(),
                     [](const audioClip& c) { return c.isValidForRun(); });
}

int editorClips::firstClipToPlay() const {
  // An empty list also gives 0, so the result alone does not prove that a clip exists.
  if (m_iPlayingClip < 0 || m_iPlayingClip >= static_cast<int>(m_arrClips.size())) return 0;
  return m_iPlayingClip;
}
