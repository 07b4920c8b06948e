/*
 * Draws a peak overview from values pushed in by its owner and reports clicks as fractions of the
 * width. The setters store their data and request a repaint; paintEvent then layers background,
 * clips, wave and marker lines, asking columnPeak for the height of each column.
 */
#include "WaveformView.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

WaveformView::WaveformView(QWidget* parent) : QWidget(parent) {
  // Qt no longer clears the background with this attribute, so paintEvent must fill the whole
  // rectangle first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setCursor(Qt::PointingHandCursor);
}

void WaveformView::setPeaks(std::vector<float> peaks, size_t filled) {
  m_peaks = std::move(peaks);
  m_filled = std::min(filled, m_peaks.size());
  update();
}

void WaveformView::clear() {
  m_peaks.clear();
  m_filled = 0;
  // Negative fractions hide the three lines in paintEvent.
  m_position = m_start = m_end = -1;
  m_clips.clear();
  update();
}

void WaveformView::setPosition(double fraction) {
  if (fraction == m_position) return;
  m_position = fraction;
  update();
}

void WaveformView::setMarks(double start, double end) {
  m_start = start;
  m_end = end;
  update();
}

void WaveformView::setClips(std::map<float, float> clips) {
  m_clips = std::move(clips);
  update();
}

float WaveformView::columnPeak(int x) const {
  const int w = width();
  if (m_peaks.empty() || w <= 0 || x < 0 || x >= w) return 0;
  const size_t n = m_peaks.size();
  const size_t from = static_cast<size_t>(x) * n / static_cast<size_t>(w);
  // At least one bin is read per column. With 1000 bins on 400 pixels, column 1 covers bins 2 to
  // 4; with 100 bins, column 5 would be empty (1 to 1) and takes bin 1.
  const size_t to = std::max(from + 1, static_cast<size_t>(x + 1) * n / static_cast<size_t>(w));
  float peak = 0;
  for (size_t i = from; i < to && i < m_filled; ++i) peak = std::max(peak, m_peaks[i]);
  return peak;
}

void WaveformView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int w = width(), h = height();
  p.fillRect(rect(), QColor(0x20, 0x24, 0x2a));
  const auto xOf = [w](double f) { return f * w; };
  // Clips under the wave.
  for (const auto& [start, end] : m_clips)
    if (end > start)
      p.fillRect(QRectF(xOf(start), 0, xOf(end) - xOf(start), h), QColor(0x2f, 0x5f, 0xb0, 110));
  const double mid = h / 2.0;
  p.setPen(QColor(0x6f, 0xd0, 0x8f));
  // Columns covered by known bins: 250 of 1000 bins on 400 pixels give 100. The rest gets a flat
  // line.
  const size_t known = m_peaks.empty() ? 0 : m_filled * static_cast<size_t>(w) / m_peaks.size();
  for (int x = 0; x < w && static_cast<size_t>(x) < known; ++x) {
    // Silence still shows as a line one pixel high, and a full peak stays two pixels from the
    // edge.
    const double half = std::max(0.5, columnPeak(x) * (mid - 2));
    p.drawLine(QPointF(x + 0.5, mid - half), QPointF(x + 0.5, mid + half));
  }
  p.setPen(QColor(0x50, 0x56, 0x60));
  p.drawLine(QPointF(known, mid), QPointF(w, mid));
  const auto line = [&](double f, QColor c) {
    if (f < 0 || f > 1) return;
    p.setPen(QPen(c, 1.5));
    p.drawLine(QPointF(xOf(f), 0), QPointF(xOf(f), h));
  };
  line(m_start, QColor(0x4f, 0x8f, 0xff));
  line(m_end, QColor(0xff, 0x50, 0x50));
  line(m_position, QColor(Qt::white));
}

void WaveformView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !isEnabled() || width() <= 0)
    return QWidget::mousePressEvent(event);
  emit positionClicked(std::clamp(event->position().x() / width(), 0.0, 1.0));
}
