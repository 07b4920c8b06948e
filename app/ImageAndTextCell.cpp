/*
 * Paints, measures and places the editor of a cell whose icon stands left of its text. iconSize
 * decides between two paths: an empty size gives the plain delegate cell, while otherwise
 * background, icon and text are drawn in three steps. paint and updateEditorGeometry take the text
 * area from the same textFrame, so an editor opens exactly over the text and leaves the icon
 * visible.
 */
#include "ImageAndTextCell.h"

#include "MyButtonCell.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QStyle>

#include <cmath>

QRect ImageAndTextCell::imageFrame(const QRect& cell, const QSize& icon) {
  // Dividing by 2.0 keeps the half pixel for ceil: a 17-pixel cell with a 16-pixel icon gives 0.5,
  // so the icon starts 1 pixel down. An icon taller than the cell gets a negative offset and
  // overlaps both edges.
  const int y = cell.y() + static_cast<int>(std::ceil((cell.height() - icon.height()) / 2.0));
  return QRect(QPoint(cell.x() + kIconGap, y), icon);
}

QRect ImageAndTextCell::textFrame(const QRect& cell, const QSize& icon) {
  if (icon.isEmpty()) return cell;
  return cell.adjusted(kIconGap + icon.width(), 0, 0, 0);
}

QSize ImageAndTextCell::iconSize(const QStyleOptionViewItem& option, const QModelIndex& index) {
  const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
  if (icon.isNull()) return QSize();
  const QSize wanted = option.decorationSize.isValid() ? option.decorationSize : QSize(16, 16);
  return icon.actualSize(wanted);
}

void ImageAndTextCell::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
  const QSize icon = iconSize(option, index);
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  opt.features &= ~QStyleOptionViewItem::HasDecoration;
  opt.icon = QIcon();
  opt.textElideMode = Qt::ElideRight;
  opt.state &= ~QStyle::State_HasFocus;  // framed below, as the row's button cells are
  if (icon.isEmpty()) {
    QStyledItemDelegate::paint(painter, opt, index);
    MyButtonCell::paintFocus(painter, option);
    return;
  }
  // The strip under the icon gets the row's background first.
  QStyleOptionViewItem strip = opt;
  strip.text.clear();
  QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
  // The style fills the whole row here, so this has to come before the icon, which it would
  // otherwise cover.
  style->drawControl(QStyle::CE_ItemViewItem, &strip, painter, opt.widget);
  const QIcon picture = index.data(Qt::DecorationRole).value<QIcon>();
  picture.paint(painter, imageFrame(option.rect, icon));
  opt.rect = textFrame(option.rect, icon);
  // Drawn by the style directly, because QStyledItemDelegate::paint would read the index again and
  // bring the decoration back.
  style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
  MyButtonCell::paintFocus(painter, option);
}

QSize ImageAndTextCell::sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  const QSize icon = iconSize(option, index);
  opt.features &= ~QStyleOptionViewItem::HasDecoration;
  // The invalid index keeps the base class from reading the item again and counting its
  // decoration.
  QSize base = QStyledItemDelegate::sizeHint(opt, QModelIndex());
  const QFontMetrics metrics(opt.font);
  // With 40 pixels of text and a 16-pixel icon the width is 40 + 8 + 16 + 3 = 67.
  base.setWidth(metrics.horizontalAdvance(opt.text) + 8);
  if (!icon.isEmpty()) {
    base.setWidth(base.width() + icon.width() + kIconGap);
    base.setHeight(std::max(base.height(), icon.height()));
  }
  return base;
}

void ImageAndTextCell::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const {
  QStyleOptionViewItem opt = option;
  opt.rect = textFrame(option.rect, iconSize(option, index));
  QStyledItemDelegate::updateEditorGeometry(editor, opt, index);
}
