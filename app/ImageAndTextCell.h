// A cell showing the item's icon followed by its text: the icon sits 3 points
// from the left, centred vertically, and the text takes the rest. Long text is
// cut at the tail. Without an icon it is a plain text cell.
#pragma once
#include <QRect>
#include <QSize>
#include <QStyledItemDelegate>

class ImageAndTextCell : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  static constexpr int kIconGap = 3;

  // The icon's rectangle in a cell (vertical position rounded up).
  static QRect imageFrame(const QRect& cell, const QSize& iconSize);
  // The part of the cell left for the text.
  static QRect textFrame(const QRect& cell, const QSize& iconSize);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override;

 private:
  static QSize iconSize(const QStyleOptionViewItem& option, const QModelIndex& index);
};
