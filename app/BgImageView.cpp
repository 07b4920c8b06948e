/*
 * Paints a background colour with an image centred on it; each setter stores its value and asks
 * for a repaint, and paintEvent works out the scaled image afresh each time.
 */
#include "BgImageView.h"

#include <QPainter>

#include <algorithm>

BgImageView::BgImageView(QWidget* parent)
    : QWidget(parent), _bgColor(QColor::fromRgbF(0.59375f, 0.76953125f, 0.9609375f, 1.0f)) {}

void BgImageView::setImage(const QImage& image) {
  _image = image;
  update();
}

void BgImageView::setBackgroundColor(const QColor& color) {
  _bgColor = color;
  update();
}

void BgImageView::setImageScaling(unsigned scaling) {
  _scaling = scaling;
  update();
}

void BgImageView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect bounds = rect();
  painter.fillRect(bounds, _bgColor);
  if (_image.isNull() || _image.width() <= 0 || _image.height() <= 0) return;
  QImage shown = _image;
  if (_scaling == 0) {
    // The smaller of the two ratios lets the whole image fit: 200x100 in a 100x100 view gives 0.5,
    // so it is drawn as 100x50 at (0, 25).
    const double factor = std::min(static_cast<double>(bounds.width()) / _image.width(),
                                   static_cast<double>(bounds.height()) / _image.height());
    const QSize size(static_cast<int>(_image.width() * factor),
                     static_cast<int>(_image.height() * factor));
    // In a very narrow view a side can round down to 0; the image then keeps its own size.
    if (!size.isEmpty()) shown = _image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  } else if (_scaling == 1) {
    if (!bounds.isEmpty())
      shown = _image.scaled(bounds.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  // Copied, not blended.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(
      QPoint((bounds.width() - shown.width()) / 2, (bounds.height() - shown.height()) / 2), shown);
}
