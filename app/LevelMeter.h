// The input level beside the volume slider, on a dB scale from -60 dBFS to
// 0 dBFS (ticks at -48, -36, -24, -12, -6 and -3): RMS as a bar, the latest
// peak as a line and the held peak (PeakHold.h) as a second line; "paused"
// over it while the recording is paused. Fed on the main thread
// (DeviceController's meter timer) from a LevelTap.
//
// It is ticked 25 times a second for as long as the Device tab is shown, so
// it paints opaque and only the pixels that moved, and makes its tool tip
// only when one is asked for.
#pragma once

#include "PeakHold.h"

#include <QWidget>

class QPainter;

class LevelMeter : public QWidget {
  Q_OBJECT

 public:
  explicit LevelMeter(QWidget* parent = nullptr);

  static constexpr double kRangeDb = 60.0;

  // A tick's reading at `now` (seconds, steady); true when something on
  // screen moved and a repaint of that part was asked for.
  bool setLevel(double peakDb, double rmsDb, double now);
  bool setLevel(double peakDb, double rmsDb);
  // Back to silence (no stream feeds the meter); the hold drops too.
  void clear();
  void setPaused(bool paused);
  bool paused() const { return m_paused; }
  double peakDb() const { return m_peakDb; }
  double rmsDb() const { return m_rmsDb; }
  double heldDb() const { return m_heldDb; }
  // The tool tip's text for the current reading.
  QString levelText() const;

  // The meter drawn opaque into the frame (also by the list's recording rows).
  static void paintLevel(QPainter& p, const QRect& frame, const QPalette& palette, double peakDb,
                         double rmsDb);

  QSize sizeHint() const override { return {120, 14}; }
  QSize minimumSizeHint() const override { return {60, 10}; }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // What is on screen, in pixels of the inner area.
  struct Drawn {
    int rmsX = 0;
    int peakX = -1;  // -1: not drawn
    int heldX = -1;
    int band = 0;  // the bar's colour band
    bool operator==(const Drawn& o) const {
      return rmsX == o.rmsX && peakX == o.peakX && heldX == o.heldX && band == o.band;
    }
  };
  Drawn drawnFor(double peakDb, double rmsDb, double heldDb) const;
  QRect inner() const;

  double m_peakDb = -100.0;
  double m_rmsDb = -100.0;
  double m_heldDb = -100.0;
  bool m_paused = false;
  PeakHold m_hold;
  Drawn m_drawn;
};
