// The name cell of the application list: the name over the status line, and
// on a recording row its level meter at the right of the status line. The
// meter is painted opaque from the row's kLevelRole (peak and RMS in dBFS), so
// a new level repaints that cell and nothing else.
#pragma once

#include "ImageAndTextCell.h"

class AppNameCell : public ImageAndTextCell {
  Q_OBJECT
 public:
  using ImageAndTextCell::ImageAndTextCell;

  // QPointF(peak dBFS, RMS dBFS); none: no meter.
  static constexpr int kLevelRole = Qt::UserRole + 41;
  static constexpr int kMeterWidth = 64;
  static constexpr int kMeterHeight = 8;

  // Where the meter of a cell goes: the right of its lower half.
  static QRect meterFrame(const QRect& cell);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
};
