// The editor's position slider: value 0..100 as a double (the playback
// position in percent); moving it moves the player and the time text. Its
// cell (MySliderCell) draws the clips and the start and end marks.
#pragma once

#include "MySliderCell.h"

#include <QSlider>

#include <functional>

class QLabel;

class MySlider : public QSlider {
  Q_OBJECT

 public:
  explicit MySlider(QWidget* parent = nullptr);

  // Steps of the underlying integer range per unit of value.
  static constexpr int kSteps = 1000;

  // The controller that supplies the movie (currentPlayingMovie) and the
  // text box of the position; replaces the cell as the window loads.
  void awakeFromNib(MySliderCell::MovieSource controller);
  void setupControl(QLabel* textBox) { m_textBox = textBox; }
  void setupDuration(int64_t ms) { m_duration = ms; }
  void setupTime(earmark::MovieTime duration) { m_time = m_qtDuration = duration; }

  void setStartPt(float f);
  void setEndPt(float f);
  void removeStartPt() { setStartPt(2.0f); }
  void removeEndPt() { setEndPt(2.0f); }
  void updateDic(std::map<float, float> clips);
  bool isUserDraggingSlider() const { return m_cell.isUserDraggingSlider(); }

  double doubleValue() const { return static_cast<double>(value()) / kSteps; }
  void setDoubleValue(double v);

  // The slider's action: the movie goes to the value's time, the text box
  // shows it.
  void adjustMovieTime();

  MySliderCell& cell() { return m_cell; }
  const MySliderCell& cell() const { return m_cell; }

 signals:
  // The user moved the knob (after adjustMovieTime).
  void positionChosen(double value);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 private:
  void setFromMouse(double x);

  MySliderCell m_cell;
  MySliderCell::MovieSource m_controller;
  QLabel* m_textBox = nullptr;
  earmark::MovieTime m_time, m_qtDuration;
  int64_t m_duration = 0;
  double m_minValue = 0, m_maxValue = 100;
};
