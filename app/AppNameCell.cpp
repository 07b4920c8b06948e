/*
 * Paints a list cell and, when the row carries a level, a meter in a rectangle that the text is
 * kept clear of.
 */
#include "AppNameCell.h"

#include "LevelMeter.h"

#include <QApplication>
#include <QPainter>
#include <QPointF>
#include <QStyle>

QRect AppNameCell::meterFrame(const QRect& cell) {
  // A cell at 0,0 of 260 by 40 has its lower middle at 30, so the meter starts at 191,26 and the
  // text ends at 187.
  const int lowerMiddle = cell.top() + cell.height() * 3 / 4;
  return QRect(cell.right() - kMeterWidth - 4, lowerMiddle - kMeterHeight / 2, kMeterWidth,
               kMeterHeight);
}

void AppNameCell::paint(QPainter* painter, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const {
  const QVariant level = index.data(kLevelRole);
  if (!level.isValid()) {
    ImageAndTextCell::paint(painter, option, index);
    return;
  }
  // The whole cell's background, then the text beside the meter, then the meter.
  QStyleOptionViewItem background = option;
  initStyleOption(&background, index);
  // Text and icon are emptied so the style fills the full width, including the part under the
  // meter, without drawing them.
  background.text.clear();
  background.icon = QIcon();
  background.features &= ~QStyleOptionViewItem::HasDecoration;
  QStyle* style = option.widget ? option.widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);
  QStyleOptionViewItem text = option;
  text.rect.setRight(meterFrame(option.rect).left() - 4);
  ImageAndTextCell::paint(painter, text, index);
  const QPointF db = level.toPointF();
  LevelMeter::paintLevel(*painter, meterFrame(option.rect), option.palette, db.x(), db.y());
}
