/*
 * Turns an integer QSlider into a position control with 1000 steps per unit of value, and leaves
 * geometry, painting and drag state to m_cell. Mouse input sets the value and then runs
 * adjustMovieTime, which seeks the movie, rewrites the time text and emits positionChosen;
 * setDoubleValue alone moves just the knob. awakeFromNib installs a fresh cell, so marks and clips
 * have to be set after it.
 */
#include "MySlider.h"

#include "Tool.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

MySlider::MySlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
  setRange(0, 100 * kSteps);
  setMouseTracking(false);
  m_cell.setTrackWidth(static_cast<float>(width()));
}

void MySlider::awakeFromNib(MySliderCell::MovieSource controller) {
  m_controller = controller;
  // The new cell starts with a track width of -1, no clips and hidden marks, so it gets the
  // widget's width before it replaces m_cell. m_controller has to take its copy first, because the
  // controller is moved from here.
  MySliderCell cell = MySliderCell::initWithValues(nullptr, std::move(controller));
  cell.setTrackWidth(static_cast<float>(width()));
  m_cell = std::move(cell);
  setRange(0, 100 * kSteps);
  setSingleStep(kSteps);
  setPageStep(10 * kSteps);
  setTracking(true);
  m_minValue = 0;
  m_maxValue = 100;
  // Qt emits actionTriggered before value() has taken the new position. The queued call runs
  // afterwards, so adjustMovieTime reads the updated value.
  connect(this, &QSlider::actionTriggered, this, [this](int action) {
    // Keyboard and wheel steps move the player as a drag does.
    if (action != QAbstractSlider::SliderMove && action != QAbstractSlider::SliderNoAction)
      QMetaObject::invokeMethod(
          this, [this] { adjustMovieTime(); }, Qt::QueuedConnection);
  });
}

void MySlider::setStartPt(float f) {
  m_cell.setStartPoint(f);
  update();
}

void MySlider::setEndPt(float f) {
  m_cell.setEndPoint(f);
  update();
}

void MySlider::updateDic(std::map<float, float> clips) {
  m_cell.updateCellDic(std::move(clips));
  update();
}

void MySlider::setDoubleValue(double v) {
  // Clamps first, then rounds to the nearest step: 12.3456 becomes 12346, which doubleValue()
  // reads back as 12.346.
  const int steps = static_cast<int>(std::lround(std::clamp(v, m_minValue, m_maxValue) * kSteps));
  if (steps != value()) setValue(steps);
}

void MySlider::adjustMovieTime() {
  const double v = doubleValue();
  if (earmark::Movie* movie = m_controller ? m_controller() : nullptr) {
    // Copying the duration keeps whatever else it holds, and only timeValue is replaced. With a
    // timeValue of 60000 and v = 50 the result is 50 * 600 = 30000.
    m_time = m_qtDuration;
    m_time.timeValue = static_cast<int64_t>(v * static_cast<double>(m_qtDuration.timeValue / 100));
    movie->setCurrentTime(m_time);
  }
  if (m_textBox) {
    // The text has its own duration in milliseconds: v = 50 of 200000 shows the time for 100000, a
    // slash and the total.
    const auto at = static_cast<int64_t>(v / 100.0 * static_cast<double>(m_duration));
    m_textBox->setText(
        QString::fromStdString(Tool::timeToStr(at) + "/" + Tool::timeToStr(m_duration)));
  }
  emit positionChosen(v);
}

void MySlider::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The cell draws in a rectangle one knob high, its track on the middle line.
  const float k = m_cell.knobWidth();
  const QRectF rect(0, 0, width(), k);
  // Centres the knob-high strip: a 25 point high widget shifts it down by 2. The shift is vertical
  // only, so mouse x positions need no correction.
  p.translate(0, (height() - k) / 2.0);
  m_cell.drawBarInside(p, rect);
  m_cell.drawKnob(p, rect, doubleValue(), isEnabled());
}

void MySlider::resizeEvent(QResizeEvent* event) {
  // valueAt and the drawing both scale by the track width, so it must follow the widget or clicks
  // would miss the drawn knob.
  m_cell.setTrackWidth(static_cast<float>(width()));
  QSlider::resizeEvent(event);
}

QSize MySlider::sizeHint() const { return {200, static_cast<int>(m_cell.knobWidth()) + 4}; }
QSize MySlider::minimumSizeHint() const { return {60, static_cast<int>(m_cell.knobWidth()) + 4}; }

void MySlider::setFromMouse(double x) {
  // The value has to be set first, since adjustMovieTime takes no argument and reads it back from
  // the slider.
  setDoubleValue(m_cell.valueAt(static_cast<float>(x)));
  adjustMovieTime();
}

void MySlider::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !isEnabled()) return QSlider::mousePressEvent(event);
  // Tracking starts before the first seek, so a playing movie is already stopped when its time is
  // changed.
  m_cell.startTracking();
  setSliderDown(true);
  setFromMouse(event->position().x());
  event->accept();
}

void MySlider::mouseMoveEvent(QMouseEvent* event) {
  if (!m_cell.isUserDraggingSlider()) return QSlider::mouseMoveEvent(event);
  setFromMouse(event->position().x());
  event->accept();
}

void MySlider::mouseReleaseEvent(QMouseEvent* event) {
  if (!m_cell.isUserDraggingSlider()) return QSlider::mouseReleaseEvent(event);
  // The release point is applied while the movie is still stopped; stopTracking then resumes
  // playback from there.
  setFromMouse(event->position().x());
  setSliderDown(false);
  m_cell.stopTracking();
  event->accept();
}
