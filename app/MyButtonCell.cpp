/*
 * Draws a view's cell as an image button and turns a left click on it into clicked(). paint lays
 * down the row's background, the focus ring and then the images, while editorEvent passes a mouse
 * release to press, which emits the signal. Both drawing and pressing ask cellEnabled, so a cell
 * shown greyed out can't be pressed.
 */
#include "MyButtonCell.h"

#include "Images.h"

#include <QApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

#include <algorithm>

MyButtonCell::MyButtonCell(QObject* parent) : QStyledItemDelegate(parent) {}

// The item's flags come first: a disabled item stays disabled whatever kEnabledRole says. A cell
// without a value for that role counts as enabled.
bool MyButtonCell::cellEnabled(const QModelIndex& index) {
  if (!(index.flags() & Qt::ItemIsEnabled)) return false;
  const QVariant own = index.data(kEnabledRole);
  return !own.isValid() || own.toBool();
}

void MyButtonCell::setAlign(int align) { m_bAlign = (align == 0 || align == 2) ? align : 1; }

QRect MyButtonCell::imageRect(const QRect& frame, const QSize& imageSize) const {
  if (m_bAlign == 1) {
    // A 24-pixel image in a 40-pixel cell starting at x = 100 goes to 100 + (40 - 24) / 2 = 108.
    // An image larger than its cell sticks out evenly, but never starts at a negative coordinate.
    const int x = std::max(0, frame.x() + (frame.width() - imageSize.width()) / 2);
    const int y = std::max(0, frame.y() + (frame.height() - imageSize.height()) / 2);
    return QRect(QPoint(x, y), imageSize);
  }
  return frame;
}

void MyButtonCell::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  // Background and selection of the row only: the base paint would draw the
  // item's icon at the cell's left as well.
  opt.text.clear();
  opt.icon = QIcon();
  // The style reserves space for a decoration by this flag, so it is cleared along with the icon.
  opt.features &= ~QStyleOptionViewItem::HasDecoration;
  const QWidget* widget = option.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);

  // Drawn before the images, which therefore lie on top of the ring where they overlap.
  paintFocus(painter, option);
  const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
  const QSize size = option.decorationSize.isValid() ? option.decorationSize : QSize(24, 24);
  const QRect frame = option.rect;
  if (m_bAlign == 0) {
    const QPixmap gear = imageNamed("setting.png");
    painter->drawPixmap(frame.topLeft() + QPoint(4, 2), gear);
  }
  if (icon.isNull()) return;
  const bool enabled = cellEnabled(index);
  const QRect target = imageRect(frame, m_bAlign == 2 ? frame.size() : size);
  icon.paint(painter, target, Qt::AlignCenter, enabled ? QIcon::Normal : QIcon::Disabled);
}

bool MyButtonCell::editorEvent(QEvent* event, QAbstractItemModel*,
                               const QStyleOptionViewItem& option, const QModelIndex& index) {
  // Only the release counts as a click. Returning false marks other events as not handled by this
  // delegate.
  if (event->type() != QEvent::MouseButtonRelease) return false;
  auto* mouse = static_cast<QMouseEvent*>(event);
  // Letting go outside the cell does not press the button.
  if (mouse->button() != Qt::LeftButton || !option.rect.contains(mouse->position().toPoint()))
    return false;
  return press(index);
}

bool MyButtonCell::press(const QModelIndex& index) {
  if (!index.isValid() || !cellEnabled(index)) return false;
  emit clicked(index);
  return true;
}

void MyButtonCell::paintFocus(QPainter* painter, const QStyleOptionViewItem& option) {
  if (!(option.state & QStyle::State_HasFocus)) return;
  // The painter is shared with the rest of the view, so its pen and brush are put back afterwards.
  painter->save();
  QPen pen(option.palette.color(QPalette::Highlight).darker(140), 2);
  painter->setPen(pen);
  painter->setBrush(Qt::NoBrush);
  // The pen is 2 wide and reaches 1 pixel to either side of its path; the inset of 1.5 keeps the
  // whole stroke inside the cell.
  painter->drawRoundedRect(QRectF(option.rect).adjusted(1.5, 1.5, -1.5, -1.5), 3, 3);
  painter->restore();
}
