// Table and list cells whose title is centred vertically in the cell.
#pragma once
#include <QRect>
#include <QStyledItemDelegate>

class MyTextFieldCell : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // The title rectangle: x, width and height as given; y moved by
  // (given height - text height) / 2 - 0.5.
  static QRectF titleRectForBounds(const QRectF& bounds, qreal textHeight);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
};
