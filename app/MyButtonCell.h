// A list cell drawn as an image button (the item's Qt::DecorationRole icon);
// it never draws a title. A click on an enabled item emits clicked().
// Align 0: "setting.png" drawn at the cell's origin + (4, 2) under the image;
// 1: the image centred in the cell; 2: the image filling the cell.
#pragma once
#include <QRect>
#include <QSize>
#include <QStyledItemDelegate>

class MyButtonCell : public QStyledItemDelegate {
  Q_OBJECT
 public:
  // A cell's own enabled state, when set (a list row's flags cover all its cells).
  static constexpr int kEnabledRole = Qt::UserRole + 40;
  explicit MyButtonCell(QObject* parent = nullptr);
  static bool cellEnabled(const QModelIndex& index);

  // 0 and 2 as given; anything else 1.
  void setAlign(int align);
  int align() const { return m_bAlign; }

  // Where the image goes in `frame` for the current alignment.
  QRect imageRect(const QRect& frame, const QSize& imageSize) const;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
  // A press from the keyboard or the accessibility bus: clicked() when the
  // cell is enabled; false when it is not.
  bool press(const QModelIndex& index);
  // The frame of the cell with the keyboard focus, plain in every style.
  static void paintFocus(QPainter* painter, const QStyleOptionViewItem& option);

 signals:
  void clicked(const QModelIndex& index);

 private:
  int m_bAlign = 1;
};
