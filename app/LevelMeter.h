// The input level beside the volume slider: RMS as a bar and the peak as a
// line, from -60 dBFS to 0 dBFS, with the figures in the tool tip. Fed on the
// main thread (DeviceController's meter timer) from a LevelTap.
#pragma once

#include <QWidget>

class QPainter;

class LevelMeter : public QWidget {
  Q_OBJECT

 public:
  explicit LevelMeter(QWidget* parent = nullptr);

  static constexpr double kRangeDb = 60.0;

  void setLevel(double peakDb, double rmsDb);
  // Back to silence (no stream feeds the meter).
  void clear();
  double peakDb() const { return m_peakDb; }
  double rmsDb() const { return m_rmsDb; }

  // The meter drawn opaque into the frame (also by the list's recording rows).
  static void paintLevel(QPainter& p, const QRect& frame, const QPalette& palette, double peakDb,
                         double rmsDb);

  QSize sizeHint() const override { return {120, 14}; }
  QSize minimumSizeHint() const override { return {60, 10}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double m_peakDb = -100.0;
  double m_rmsDb = -100.0;
};
