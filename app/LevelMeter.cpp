/*
 * Shows an audio level as a bar with peak lines and repaints as little as it can. setLevel stores
 * a reading, converts it with drawnFor into pixel positions and a colour band, and compares these
 * with m_drawn, the state last handed to painting. Only differences become a dirty region, and
 * paintEvent later draws from m_drawn, so the comparison and the screen agree. paintLevel uses the
 * same scale and colours but keeps no state and draws its whole frame each time.
 */
#include "LevelMeter.h"

#include <QHelpEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QToolTip>

#include <algorithm>
#include <chrono>

namespace {

// Position 0..1 of a level on the meter's scale.
double position(double db) {
  // -60 dB gives 0, -30 gives 0.5 and 0 gives 1; levels outside the range stick to the ends.
  return std::clamp((db + LevelMeter::kRangeDb) / LevelMeter::kRangeDb, 0.0, 1.0);
}

constexpr double kTicksDb[] = {-48, -36, -24, -12, -6, -3};

// Green up to -12 dBFS, amber to -3, red above: where a level is too hot.
struct Band {
  double aboveDb;
  QColor color;
};
// Hottest first, because bandOf takes the first entry the level exceeds.
const Band kBands[] = {{-3, QColor(200, 40, 30)}, {-12, QColor(220, 160, 20)}};
const QColor kQuietColor(40, 160, 60);

// Gives 1 for red, 2 for amber and 0 for quiet. The comparison is strict, so exactly -3 dB is
// still amber and exactly -12 dB still green.
int bandOf(double rmsDb) {
  for (size_t i = 0; i < std::size(kBands); ++i)
    if (rmsDb > kBands[i].aboveDb) return int(i) + 1;
  return 0;
}

QColor colorOf(int band) { return band == 0 ? kQuietColor : kBands[band - 1].color; }

QString dbText(double db) {
  return db <= -LevelMeter::kRangeDb ? QString("-inf") : QString::number(db, 'f', 1);
}

double steadyNow() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The columns between two x positions, with a pixel either side for the lines.
QRect span(int a, int b, const QRect& area) {
  // For 10 and 14 the columns 9 to 15 result; equal positions give the three columns around one
  // line.
  const int left = std::min(a, b), right = std::max(a, b);
  return QRect(left - 1, area.top(), right - left + 3, area.height());
}

}  // namespace

LevelMeter::LevelMeter(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Every pixel is painted: nothing under it needs repainting first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  m_drawn = drawnFor(m_peakDb, m_rmsDb, m_heldDb);
}

QRect LevelMeter::inner() const { return rect().adjusted(1, 1, -1, -1); }

// The bar's end is exclusive and uses the full width, while a line needs a pixel of its own and
// uses width - 1. In an area 100 wide starting at 1, 0 dBFS puts rmsX at 101 and a line at 100,
// the last column.
LevelMeter::Drawn LevelMeter::drawnFor(double peakDb, double rmsDb, double heldDb) const {
  const QRect area = inner();
  auto lineX = [&](double db) {
    return db > -kRangeDb ? area.left() + int((area.width() - 1) * position(db)) : -1;
  };
  Drawn d;
  d.rmsX = area.left() + int(area.width() * position(rmsDb));
  d.peakX = lineX(peakDb);
  d.heldX = lineX(heldDb);
  d.band = bandOf(rmsDb);
  return d;
}

bool LevelMeter::setLevel(double peakDb, double rmsDb) {
  return setLevel(peakDb, rmsDb, steadyNow());
}

bool LevelMeter::setLevel(double peakDb, double rmsDb, double now) {
  m_peakDb = peakDb;
  m_rmsDb = rmsDb;
  // The hold is updated on every tick, even when no pixel moves and the method returns false.
  m_heldDb = m_hold.update(peakDb, now);
  const Drawn next = drawnFor(m_peakDb, m_rmsDb, m_heldDb);
  if (next == m_drawn) return false;
  const QRect area = inner();
  QRegion dirty;
  // A new band recolours the whole bar, so everything up to the longer of the two ends is dirty;
  // otherwise just the strip between the old and the new end is.
  if (next.band != m_drawn.band)
    dirty += span(area.left(), std::max(next.rmsX, m_drawn.rmsX), area);
  else if (next.rmsX != m_drawn.rmsX)
    dirty += span(next.rmsX, m_drawn.rmsX, area);
  const std::pair<int, int> lines[] = {{m_drawn.peakX, next.peakX}, {m_drawn.heldX, next.heldX}};
  for (auto [was, is] : lines)
    if (was != is) {
      // A moved line needs both places repainted, the old one to erase it and the new one to draw
      // it; -1 means there is no line there.
      if (was >= 0) dirty += span(was, was, area);
      if (is >= 0) dirty += span(is, is, area);
    }
  m_drawn = next;
  update(m_paused ? QRegion(rect()) : dirty);
  return true;
}

void LevelMeter::clear() {
  m_hold.reset();
  // -100 lies below the scale, so the bar is empty, the peak line goes and levelText reads "-inf".
  setLevel(-100.0, -100.0, 0);
}

void LevelMeter::setPaused(bool paused) {
  if (paused == m_paused) return;
  m_paused = paused;
  update();
}

QString LevelMeter::levelText() const {
  return QString("Peak %1 dBFS, RMS %2 dBFS").arg(dbText(m_peakDb), dbText(m_rmsDb));
}

bool LevelMeter::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), levelText(), this);
    return true;
  }
  return QWidget::event(event);
}

void LevelMeter::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Pixel positions depend on the width; without this the next setLevel would compare against
  // positions of the old size. Qt repaints after a resize by itself.
  m_drawn = drawnFor(m_peakDb, m_rmsDb, m_heldDb);
}

void LevelMeter::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.setClipRegion(event->region());
  const QRect frame = rect().adjusted(0, 0, -1, -1);
  const QRect area = inner();
  p.fillRect(rect(), palette().color(QPalette::Base));
  p.fillRect(QRect(area.left(), area.top(), m_drawn.rmsX - area.left(), area.height()),
             colorOf(m_drawn.band));
  p.setPen(palette().color(QPalette::Mid));
  p.drawRect(frame);
  for (double db : kTicksDb) {
    const int x = area.left() + int((area.width() - 1) * position(db));
    p.drawLine(x, area.bottom() - 2, x, area.bottom());
  }
  p.setPen(palette().color(QPalette::Text));
  if (m_drawn.peakX >= 0) p.drawLine(m_drawn.peakX, area.top(), m_drawn.peakX, area.bottom());
  // Where both lines share a column the peak's colour stays.
  if (m_drawn.heldX >= 0 && m_drawn.heldX != m_drawn.peakX) {
    p.setPen(palette().color(QPalette::Highlight));
    p.drawLine(m_drawn.heldX, area.top(), m_drawn.heldX, area.bottom());
  }
  if (m_paused) {
    QFont font = p.font();
    // An inner height of 12 gives 10-pixel text; very low meters stay at 8.
    font.setPixelSize(std::max(8, area.height() - 2));
    p.setFont(font);
    p.setPen(palette().color(QPalette::Text));
    p.drawText(area, Qt::AlignCenter, tr("paused"));
  }
}

// A row's meter: the same scale and colours, drawn into a cell.
void LevelMeter::paintLevel(QPainter& p, const QRect& frame, const QPalette& palette, double peakDb,
                            double rmsDb) {
  p.save();
  p.fillRect(frame, palette.color(QPalette::Base));
  p.setPen(palette.color(QPalette::Mid));
  p.drawRect(frame);
  // drawRect puts its right and bottom lines one pixel outside the rectangle, so just the left and
  // top edges need room inside.
  const QRect inner = frame.adjusted(1, 1, 0, 0);
  const int rmsWidth = static_cast<int>(inner.width() * position(rmsDb));
  const QColor color = colorOf(bandOf(rmsDb));
  p.fillRect(QRect(inner.left(), inner.top(), rmsWidth, inner.height()), color);
  if (peakDb > -kRangeDb) {
    const int x = inner.left() + static_cast<int>((inner.width() - 1) * position(peakDb));
    p.setPen(palette.color(QPalette::Text));
    p.drawLine(x, inner.top(), x, inner.bottom());
  }
  p.restore();
}
