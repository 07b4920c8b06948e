// The custom widgets and cells, drawn offscreen.
#include "BgImageView.h"
#include "ImageAndTextCell.h"
#include "LevelMeter.h"
#include "MessageText.h"
#include "MyButton.h"
#include "MyButtonCell.h"
#include "MyTextFieldCell.h"
#include "OutlineViewExtensions.h"
#include "app_fixture.h"

#include <QImage>
#include <QTreeWidget>

namespace shelltest {
namespace {

// The format has an alpha channel, so a test can tell a transparent pixel from a painted one. The
// black fill gives pixels the widget leaves alone a known value.
QImage render(QWidget& w) {
  QImage out(w.size(), QImage::Format_ARGB32);
  out.fill(Qt::black);
  w.render(&out);
  return out;
}

// A new QImage of a given size has undefined pixels, so it has to be filled before use.
QImage solid(int width, int height, QColor colour) {
  QImage img(width, height, QImage::Format_ARGB32);
  img.fill(colour);
  return img;
}

struct ScalingCase {
  unsigned scaling;
  QRect covered;  // where the 20 x 10 red image lands in a 100 x 60 view
};

class BgImageViewScaling : public ::testing::TestWithParam<ScalingCase> {
 protected:
  // Qt needs its application object before the first widget is made, which is why this runs ahead
  // of the test body.
  void SetUp() override { application(); }
};

TEST_P(BgImageViewScaling, ImageCentredOverTheBackground) {
  BgImageView view;
  view.resize(100, 60);
  view.setImage(solid(20, 10, Qt::red));
  view.setImageScaling(GetParam().scaling);
  const QImage shot = render(view);
  const QRect covered = GetParam().covered;
  EXPECT_EQ(shot.pixelColor(covered.center()), QColor(Qt::red));
  EXPECT_EQ(shot.pixelColor(covered.topLeft()), QColor(Qt::red));
  // QRect's bottomRight() is the last pixel inside, (59, 34) for the 20 x 10 rectangle at (40,
  // 25), so this checks that the image reaches its very edge.
  EXPECT_EQ(shot.pixelColor(covered.bottomRight()), QColor(Qt::red));
  const QPoint outside[] = {covered.topLeft() - QPoint(1, 1), covered.bottomRight() + QPoint(1, 1)};
  for (QPoint p : outside)
    if (view.rect().contains(p)) {
      // Applies to points inside the view. For the image at its own size these are (39, 24) and
      // (60, 35); in the other two modes the image spans the full width and both points fall
      // outside.
      EXPECT_EQ(shot.pixelColor(p).rgb(), view.backgroundColor().rgb()) << p.x() << "," << p.y();
    }
}

// Fitting takes the smaller of 100/20 = 5 and 60/10 = 6, giving 100 x 50 with 5 rows free above
// and below. At its own size the image starts at (100 - 20) / 2 = 40 and (60 - 10) / 2 = 25.
INSTANTIATE_TEST_SUITE_P(Modes, BgImageViewScaling,
                         ::testing::Values(ScalingCase{0,
                                                       QRect(0, 5, 100, 50)},  // fit: x5 keeps 2:1
                                           ScalingCase{1, QRect(0, 0, 100, 60)},     // stretch
                                           ScalingCase{7, QRect(40, 25, 20, 10)}));  // own size

TEST(BgImageView, DefaultsAndCopyNotBlend) {
  application();
  BgImageView view;
  EXPECT_EQ(view.imageScaling(), 0u);
  EXPECT_TRUE(view.image().isNull());
  EXPECT_NEAR(view.backgroundColor().redF(), 0.59375, 1e-3);
  EXPECT_NEAR(view.backgroundColor().greenF(), 0.76953125, 1e-3);
  EXPECT_NEAR(view.backgroundColor().blueF(), 0.9609375, 1e-3);
  view.resize(10, 10);
  view.setImageScaling(1);
  view.setImage(solid(10, 10, QColor(0, 0, 0, 0)));
  // If the image were blended, the opaque background would show through and the alpha would be
  // 255.
  EXPECT_EQ(render(view).pixelColor(5, 5).alpha(), 0)
      << "a transparent image replaces the background";
}

TEST(MyButtonCell, AlignAndImagePlacement) {
  application();
  MyButtonCell cell;
  EXPECT_EQ(cell.align(), 1);
  // Pairs of the value given and the value kept: 0, 1 and 2 are taken as they are, while 5 and -1
  // fall back to 1.
  const std::pair<int, int> cases[] = {{0, 0}, {2, 2}, {1, 1}, {5, 1}, {-1, 1}};
  for (auto [given, stored] : cases) {
    cell.setAlign(given);
    EXPECT_EQ(cell.align(), stored) << given;
  }
  cell.setAlign(1);
  // Centred: 10 + (40 - 24) / 2 = 18 across and 20 + (30 - 24) / 2 = 23 down. In the 10 x 10 cell
  // below, the same sum would give -7, which is held at 0.
  EXPECT_EQ(cell.imageRect(QRect(10, 20, 40, 30), QSize(24, 24)), QRect(18, 23, 24, 24));
  EXPECT_EQ(cell.imageRect(QRect(0, 0, 10, 10), QSize(24, 24)).topLeft(), QPoint(0, 0))
      << "never below 0";
  cell.setAlign(2);
  // With alignment 2 the image gets the whole cell, whatever its own size.
  EXPECT_EQ(cell.imageRect(QRect(10, 20, 40, 30), QSize(24, 24)), QRect(10, 20, 40, 30));
}

TEST(CentredTitle, MovesTheTitleToTheMiddle) {
  // The top moves by half the spare height less half a pixel: 10 + (30 - 14) / 2 - 0.5 = 17.5.
  // With no spare height only the -0.5 is left, as in the second case. The size stays as given.
  EXPECT_EQ(MyTextFieldCell::titleRectForBounds(QRectF(5, 10, 80, 30), 14),
            QRectF(5, 17.5, 80, 30));
  EXPECT_EQ(MyTextFieldCell::titleRectForBounds(QRectF(0, 0, 10, 14), 14), QRectF(0, -0.5, 10, 14));
}

TEST(ImageAndTextCell, IconStripAndTextFrame) {
  // The icon stands 3 pixels from the left, and (33 - 16) / 2 = 8.5 becomes 9. The text then
  // starts at 3 + 16 = 19 and keeps 200 - 19 = 181 of the width; without an icon it keeps the full
  // frame.
  EXPECT_EQ(ImageAndTextCell::imageFrame(QRect(0, 0, 200, 33), QSize(16, 16)), QRect(3, 9, 16, 16))
      << "vertical position rounded up";
  EXPECT_EQ(ImageAndTextCell::textFrame(QRect(0, 0, 200, 33), QSize(16, 16)),
            QRect(19, 0, 181, 33));
  EXPECT_EQ(ImageAndTextCell::textFrame(QRect(0, 0, 200, 33), QSize()), QRect(0, 0, 200, 33));

  application();
  QTreeWidget tree;
  auto* plain = new QTreeWidgetItem(&tree, QStringList{"Player"});
  auto* withIcon = new QTreeWidgetItem(&tree, QStringList{"Player"});
  QPixmap icon(16, 16);
  icon.fill(Qt::blue);
  withIcon->setIcon(0, QIcon(icon));
  ImageAndTextCell cell;
  QStyleOptionViewItem option;
  option.initFrom(&tree);
  option.decorationSize = QSize(16, 16);
  const QModelIndex a = tree.model()->index(tree.indexOfTopLevelItem(plain), 0);
  const QModelIndex b = tree.model()->index(tree.indexOfTopLevelItem(withIcon), 0);
  // Both rows have the same text, so the widths differ by just the icon's 16 pixels and its gap of
  // 3.
  EXPECT_EQ(cell.sizeHint(option, b).width(), cell.sizeHint(option, a).width() + 16 + 3);
}

TEST(OutlineView, SelectedItemsInRowOrderAndSkipsForeignItems) {
  application();
  QTreeWidget tree, other;
  tree.setSelectionMode(QAbstractItemView::MultiSelection);
  std::vector<QTreeWidgetItem*> rows;
  for (int i = 0; i < 4; ++i)
    rows.push_back(new QTreeWidgetItem(&tree, QStringList{QString::number(i)}));
  auto* foreign = new QTreeWidgetItem(&other, QStringList{"x"});
  EXPECT_TRUE(selectedItems(&tree).empty());
  // Given out of order and with an item of another tree: the result must follow the rows of this
  // tree and leave the foreign item out.
  setSelectedItems(&tree, {rows[3], foreign, rows[1]});
  EXPECT_EQ(selectedItems(&tree), (std::vector<QTreeWidgetItem*>{rows[1], rows[3]}));
  // A second call replaces the selection, so rows 1 and 3 must be gone although the tree allows
  // several selected rows.
  setSelectedItems(&tree, {rows[0]});
  EXPECT_EQ(selectedItems(&tree), (std::vector<QTreeWidgetItem*>{rows[0]}))
      << "exactly the given rows";
}

TEST(MyButton, PointingHandCursor) {
  application();
  MyButton button;
  EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
}

struct FormatCase {
  const char* format;
  const char* text;
  const char* expected;
};

TEST(MessageText, OnePlaceholderAndNoPrintf) {
  // The first %@ or %s takes the text, a later one stays as written, and %% becomes a single
  // percent sign. Other sequences such as %d and %n are copied unchanged. The inserted text is not
  // searched again, so "%s%n" comes out whole.
  const FormatCase cases[] = {
      {"The file [%@] doesn't not exist.", "/a b", "The file [/a b] doesn't not exist."},
      {"%s is recording", "Earmark", "Earmark is recording"},
      {"%@ and %@", "x", "x and %@"},
      {"100%% of %s", "it", "100% of it"},
      {"%d %n %x %s", "ok", "%d %n %x ok"},
      {"trailing %", "x", "trailing %"},
      {"no placeholder", "x", "no placeholder"},
      {"%s", "%s%n", "%s%n"},
  };
  for (const FormatCase& c : cases)
    EXPECT_EQ(formatWithText(c.format, c.text), c.expected) << c.format;
}

// Ticked 25 times a second: a reading that moves no pixel asks for no repaint,
// nothing under it is painted first, and no tool tip is made per tick.
TEST(LevelMeter, RepaintsOnlyWhatMovedAndDrawsOpaque) {
  application();
  LevelMeter meter;
  meter.resize(120, 14);
  EXPECT_TRUE(meter.testAttribute(Qt::WA_OpaquePaintEvent));
  // The arguments are the peak and RMS levels in dB and the time in seconds, and the result tells
  // whether a repaint was asked for. The times step by 0.04 s, which is 25 readings a second.
  EXPECT_TRUE(meter.setLevel(-6.0, -9.0, 10.0));
  EXPECT_FALSE(meter.setLevel(-6.0, -9.0, 10.04)) << "the same reading";
  EXPECT_FALSE(meter.setLevel(-6.02, -9.03, 10.08)) << "less than a pixel";
  EXPECT_TRUE(meter.toolTip().isEmpty());
  EXPECT_EQ(meter.levelText(), "Peak -6.0 dBFS, RMS -9.0 dBFS");
  EXPECT_TRUE(meter.setLevel(-30.0, -33.0, 10.12));
  // The quieter reading came only 0.04 s after the last one near -6 dB, so the held peak must not
  // have dropped with it.
  EXPECT_NEAR(meter.heldDb(), -6.0, 0.1) << "the peak is held";
  const QImage before = render(meter);
  meter.setPaused(true);
  EXPECT_NE(render(meter), before) << "paused shows";
  meter.clear();
  // Clearing also forgets the held peak, which would otherwise still stand near -6 dB; the text
  // then shows both levels as -inf.
  EXPECT_EQ(meter.heldDb(), PeakHold::kFloorDb);
  EXPECT_EQ(meter.levelText(), "Peak -inf dBFS, RMS -inf dBFS");
}

}  // namespace
}  // namespace shelltest
