// The waveform overview where the player view stood: the peaks of the file
// per pixel column (filled in as they arrive), the marked clips, the start
// and end marks and the play position. A click chooses a position.
#pragma once

#include <QWidget>

#include <map>
#include <vector>

class WaveformView : public QWidget {
  Q_OBJECT

 public:
  explicit WaveformView(QWidget* parent = nullptr);

  // Peaks 0..1 of equal time bins; `filled` bins from the start are known.
  void setPeaks(std::vector<float> peaks, size_t filled);
  void clear();
  // Positions are fractions 0..1 of the file; outside that range they are hidden.
  void setPosition(double fraction);
  void setMarks(double start, double end);
  void setClips(std::map<float, float> clips);

  // The peak drawn in pixel column x (0 when not known yet).
  float columnPeak(int x) const;
  size_t filledBins() const { return m_filled; }
  double position() const { return m_position; }

 signals:
  void positionClicked(double fraction);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  QSize sizeHint() const override { return {400, 80}; }

 private:
  std::vector<float> m_peaks;
  size_t m_filled = 0;
  double m_position = -1, m_start = -1, m_end = -1;
  std::map<float, float> m_clips;
};
