/*
 * Paints a cell in two passes: the style draws everything except the text, then the title is drawn
 * by hand at a vertically centred position.
 */
#include "MyTextFieldCell.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

QRectF MyTextFieldCell::titleRectForBounds(const QRectF& bounds, qreal textHeight) {
  QRectF title = bounds;
  // A text height of 16 in a cell of 30 moves the top down by 14 * 0.5 - 0.5 = 6.5. Text taller
  // than the cell gives a negative offset and starts above it.
  title.moveTop(bounds.y() + ((bounds.height() - textHeight) * 0.5 - 0.5));
  return title;
}

void MyTextFieldCell::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  const QString text = opt.text;
  // The text is kept aside and cleared here, or the style would draw it a second time at its own
  // position.
  opt.text.clear();
  QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);

  const QRect textArea = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, opt.widget);
  const QFontMetricsF metrics(opt.font);
  const QRectF title = titleRectForBounds(textArea, metrics.height());
  painter->save();
  painter->setFont(opt.font);
  const bool selected = opt.state & QStyle::State_Selected;
  painter->setPen(opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
  // The shifted rectangle keeps its full height, so the text must be top aligned; centring again
  // would push it too low.
  painter->drawText(title, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                    metrics.elidedText(text, opt.textElideMode, title.width()));
  painter->restore();
}
