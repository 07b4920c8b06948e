#include "LevelMeter.h"

#include <QPainter>

#include <algorithm>

namespace {

// Position 0..1 of a level on the meter's scale.
double position(double db) {
  return std::clamp((db + LevelMeter::kRangeDb) / LevelMeter::kRangeDb, 0.0, 1.0);
}

}  // namespace

LevelMeter::LevelMeter(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  clear();
}

void LevelMeter::setLevel(double peakDb, double rmsDb) {
  m_peakDb = peakDb;
  m_rmsDb = rmsDb;
  setToolTip(QString("Peak %1 dBFS, RMS %2 dBFS")
                 .arg(peakDb <= -kRangeDb ? QString("-inf") : QString::number(peakDb, 'f', 1))
                 .arg(rmsDb <= -kRangeDb ? QString("-inf") : QString::number(rmsDb, 'f', 1)));
  update();
}

void LevelMeter::clear() { setLevel(-100.0, -100.0); }

void LevelMeter::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintLevel(p, rect().adjusted(0, 0, -1, -1), palette(), m_peakDb, m_rmsDb);
}

void LevelMeter::paintLevel(QPainter& p, const QRect& frame, const QPalette& palette, double peakDb,
                            double rmsDb) {
  p.save();
  p.fillRect(frame, palette.color(QPalette::Base));
  p.setPen(palette.color(QPalette::Mid));
  p.drawRect(frame);
  const QRect inner = frame.adjusted(1, 1, 0, 0);
  const int rmsWidth = static_cast<int>(inner.width() * position(rmsDb));
  // Green up to -12 dBFS, amber to -3, red above: where a level is too hot.
  const QColor color = rmsDb > -3    ? QColor(200, 40, 30)
                       : rmsDb > -12 ? QColor(220, 160, 20)
                                     : QColor(40, 160, 60);
  p.fillRect(QRect(inner.left(), inner.top(), rmsWidth, inner.height()), color);
  if (peakDb > -kRangeDb) {
    const int x = inner.left() + static_cast<int>((inner.width() - 1) * position(peakDb));
    p.setPen(palette.color(QPalette::Text));
    p.drawLine(x, inner.top(), x, inner.bottom());
  }
  p.restore();
}
