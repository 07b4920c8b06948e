// A view that fills itself with a colour and shows an image centred on it.
// Scaling 0: fit keeping proportions; 1: stretch to the bounds; other: own size.
#pragma once
#include <QColor>
#include <QImage>
#include <QWidget>

class BgImageView : public QWidget {
  Q_OBJECT
 public:
  explicit BgImageView(QWidget* parent = nullptr);

  void setImage(const QImage& image);
  void setBackgroundColor(const QColor& color);
  void setImageScaling(unsigned scaling);

  const QImage& image() const { return _image; }
  const QColor& backgroundColor() const { return _bgColor; }
  unsigned imageScaling() const { return _scaling; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage _image;
  QColor _bgColor;
  unsigned _scaling = 0;
};
