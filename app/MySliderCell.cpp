/*
 * Converts between file fractions, slider values 0..100 and x positions, draws the track from
 * them, and pauses the movie during a drag. Every conversion keeps half a knob free at both ends,
 * so marks, bars and knob line up: a 221 point track with a 21 point knob leaves a span of 200.
 * The owner must call setTrackWidth before using the geometry, and draw the knob after
 * drawBarInside so that it lies on top.
 */
#include "MySliderCell.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

MySliderCell::MySliderCell(MovieSource controller) : myController(std::move(controller)) {}

float MySliderCell::arrowAt(float f) const {
  // The negated test also catches NaN, for which both comparisons are false. The result lies
  // outside what arrowShown accepts: on a 221 point track 2.0 gives 442 and is hidden, while 0.5
  // gives 200 * 0.5 + 10.5 = 110.5.
  if (!(f >= 0.0f && f <= 1.0f)) return 2 * m_trackWidth;
  return (m_trackWidth - m_knobWidth) * f + m_knobWidth / 2;
}

std::vector<QRectF> MySliderCell::selectionRects(float height) const {
  std::vector<QRectF> rects;
  const float span = m_trackWidth - m_knobWidth;
  // The map goes from start to end fraction, so a start can occur once. On a 221 point track with
  // height 21, the clip 0.25 to 0.5 gives x 60.5, y 7.5, width 50 and height 6.
  for (const auto& [start, end] : mDicData)
    if (end > start)
      rects.emplace_back(start * span + m_knobWidth / 2, height / 2 - 3, (end - start) * span, 6);
  return rects;
}

QPolygonF MySliderCell::arrowPath(float x) const {
  const float k = m_knobWidth;
  // The first point is repeated at the end to close the outline. With a 21 point knob the tip is
  // at y 10.5, the shoulders at 15.75 and the base at 21, 5.25 to either side of x.
  return QPolygonF({QPointF(x + k / 4, 3 * k / 4), QPointF(x, k / 2), QPointF(x - k / 4, 3 * k / 4),
                    QPointF(x - k / 4, k), QPointF(x + k / 4, k), QPointF(x + k / 4, 3 * k / 4)});
}

float MySliderCell::knobCentre(double value) const {
  // Same mapping as arrowAt with the value in percent: 25 on a 221 point track gives 60.5, where
  // an arrow at 0.25 also stands.
  return static_cast<float>((m_trackWidth - m_knobWidth) * std::clamp(value, 0.0, 100.0) / 100.0) +
         m_knobWidth / 2;
}

double MySliderCell::valueAt(float x) const {
  const float span = m_trackWidth - m_knobWidth;
  // A track that is unset or no wider than the knob has no span to divide by, so it reads as 0.
  if (span <= 0) return 0;
  // Inverse of knobCentre: 60.5 on a 221 point track gives 25. Positions within half a knob of
  // either edge clamp to 0 or 100.
  return std::clamp((x - m_knobWidth / 2) / span * 100.0, 0.0, 100.0);
}

void MySliderCell::drawBarInside(QPainter& p, const QRectF& rect) const {
  // A thin groove under the clips so that an empty track is still seen.
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xb8, 0xb8, 0xb8));
  p.drawRoundedRect(QRectF(m_knobWidth / 2, rect.height() / 2 - 2, m_trackWidth - m_knobWidth, 4),
                    2, 2);
  p.restore();
  // Painting order matters: the bars cover the groove, and the arrows cover the bars.
  drawSeletions(p, rect);
  drawArrow(p);
}

void MySliderCell::drawSeletions(QPainter& p, const QRectF& rect) const {
  if (mDicData.empty()) return;
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(Qt::blue));
  for (const QRectF& r : selectionRects(static_cast<float>(rect.height()))) p.drawRect(r);
  p.restore();
}

void MySliderCell::drawArrow(QPainter& p) const {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const std::pair<float, QColor> arrows[] = {{leftArrow(), QColor(Qt::blue)},
                                             {rightArrow(), QColor(Qt::red)}};
  for (const auto& [x, colour] : arrows) {
    if (!arrowShown(x)) continue;
    p.setBrush(colour);
    p.setPen(QPen(colour.darker(150), 1));
    p.drawPolygon(arrowPath(x));
  }
  p.restore();
}

void MySliderCell::drawKnob(QPainter& p, const QRectF& rect, double value, bool enabled) const {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const float x = knobCentre(value);
  const float size = m_knobWidth * 0.8f;
  p.setPen(QPen(QColor(0x70, 0x70, 0x70), 1));
  p.setBrush(enabled ? QColor(0xf4, 0xf4, 0xf4) : QColor(0xd8, 0xd8, 0xd8));
  p.drawEllipse(QRectF(x - size / 2, rect.height() / 2 - size / 2, size, size));
  p.restore();
}

bool MySliderCell::startTracking() {
  userIsDraggingSlider = true;
  earmark::Movie* movie = myController ? myController() : nullptr;
  // Only a movie that is running sets the flag, so dragging over a paused movie does not start it
  // on release.
  if (movie && movie->rate() != 0) {
    continuePlayingAfterDrag = true;
    movie->stop();
  }
  return true;
}

void MySliderCell::stopTracking() {
  userIsDraggingSlider = false;
  if (continuePlayingAfterDrag) {
    continuePlayingAfterDrag = false;
    // The movie is asked for again instead of being kept from startTracking, so no pointer is held
    // across the drag; with no movie now, nothing resumes.
    if (earmark::Movie* movie = myController ? myController() : nullptr) movie->play();
  }
}
