// The drawing and geometry of the editor's clip slider: the clips as bars on
// the track, the start mark as a blue arrow and the end mark as a red one,
// and the knob. Positions are in points from the track's left edge; the knob
// is m_knobWidth wide, so a fraction f of the file sits at
// (track width - knob width) * f + knob width / 2.
#pragma once

#include "Movie.h"

#include <QPolygonF>
#include <QRectF>

#include <functional>
#include <map>

class QPainter;

class MySliderCell {
 public:
  // Supplies the movie being played (the controller's currentPlayingMovie).
  using MovieSource = std::function<earmark::Movie*()>;

  explicit MySliderCell(MovieSource controller = nullptr);
  static MySliderCell initWithValues(void* textField, MovieSource controller) {
    (void)textField;  // the time text is the slider's own
    return MySliderCell(std::move(controller));
  }

  // f in 0..1 shows the arrow there; anything else (2.0, NaN) hides it.
  void setStartPoint(float f) { m_startFraction = f; }
  void setEndPoint(float f) { m_endFraction = f; }
  void updateCellDic(std::map<float, float> clips) { mDicData = std::move(clips); }
  const std::map<float, float>& clips() const { return mDicData; }
  bool isUserDraggingSlider() const { return userIsDraggingSlider; }

  void setTrackWidth(float width) { m_trackWidth = width; }
  float trackWidth() const { return m_trackWidth; }
  float knobWidth() const { return m_knobWidth; }
  // The arrows' positions; 2 x track width when hidden.
  float leftArrow() const { return arrowAt(m_startFraction); }
  float rightArrow() const { return arrowAt(m_endFraction); }
  bool arrowShown(float x) const { return x > 0 && x < m_trackWidth; }
  // The bars of the clips with end > start, for a drawing rectangle of `height`.
  std::vector<QRectF> selectionRects(float height) const;
  // The arrow pentagon at x, tip at half the knob height.
  QPolygonF arrowPath(float x) const;
  // The knob's centre for slider value 0..100, and back.
  float knobCentre(double value) const;
  double valueAt(float x) const;

  void drawBarInside(QPainter& p, const QRectF& rect) const;
  void drawSeletions(QPainter& p, const QRectF& rect) const;
  void drawArrow(QPainter& p) const;
  void drawKnob(QPainter& p, const QRectF& rect, double value, bool enabled) const;

  // Dragging: playback pauses while the knob is held and resumes after.
  bool startTracking();
  void stopTracking();

 private:
  float arrowAt(float f) const;

  float m_knobWidth = 21;
  float m_trackWidth = -1;
  float m_startFraction = 2.0f, m_endFraction = 2.0f;
  bool userIsDraggingSlider = false;
  bool continuePlayingAfterDrag = false;
  MovieSource myController;
  std::map<float, float> mDicData;
};
