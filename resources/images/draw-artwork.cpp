// Draws Earmark's artwork into PNG files: ./earmark_artwork IMAGES_FOLDER [ICONS_FOLDER]
// (the application icon in the icon theme's sizes goes to ICONS_FOLDER).
// The PNGs are committed; run this again after changing a drawing.
#include <QColor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <cstdio>
#include <functional>

namespace {

const QColor kInk(0x2d, 0x3a, 0x4a);
const QColor kRed(0xd9, 0x36, 0x2b);
const QColor kBlue(0x2f, 0x7d, 0xd1);
const QColor kGreen(0x2e, 0x9e, 0x5b);
const QColor kGrey(0xa8, 0xae, 0xb5);

// One row of main's table. Width and height are both the PNG's pixel size and the drawing's
// coordinate space, because main applies no scale before it calls draw.
struct Drawing {
  const char* file;
  int width, height;
  std::function<void(QPainter&, bool)> draw;  // (painter, disabled)
  bool disabled;
};

// Swaps the colour for one shared grey when disabled. White parts do not pass through here, so
// stopRecord's square stays white on grey.
QColor tone(const QColor& c, bool disabled) { return disabled ? kGrey : c; }

// Leaves the painter without a pen and with the fill as its brush. pauseRecord and stopRecord
// count on the missing pen and set only a new brush afterwards.
void disc(QPainter& p, QPointF centre, qreal r, const QColor& fill) {
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawEllipse(centre, r, r);
}

void gear(QPainter& p, bool off) {
  const QPointF c(12, 12);
  QPainterPath path;
  for (int i = 0; i < 8; ++i) {
    // Teeth stand 45 degrees apart; d points outwards and n across the tooth. For i = 0, d is (1,
    // 0) and n is (0, 1), giving the corners (19, 14), (22.5, 13.6), (22.5, 10.4) and (19, 10).
    const qreal a = i * M_PI / 4;
    QPointF d(qCos(a), qSin(a));
    QPointF n(-d.y(), d.x());
    QPolygonF tooth;
    tooth << c + d * 7 + n * 2 << c + d * 10.5 + n * 1.6 << c + d * 10.5 - n * 1.6
          << c + d * 7 - n * 2;
    path.addPolygon(tooth);
    path.closeSubpath();
  }
  path.addEllipse(c, 7.5, 7.5);
  path.setFillRule(Qt::WindingFill);
  QPainterPath hole;
  hole.addEllipse(c, 3, 3);
  p.setPen(Qt::NoPen);
  p.setBrush(tone(kInk, off));
  // The hub is cut out of the path, not painted over, so the transparent background shows through
  // it.
  p.drawPath(path.subtracted(hole));
}

void load(QPainter& p, bool off) {
  // An arrow into a tray: launch the application.
  p.setPen(QPen(tone(kBlue, off), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawLine(QPointF(12, 3), QPointF(12, 14));
  p.drawPolyline(QPolygonF() << QPointF(7, 9.5) << QPointF(12, 14.5) << QPointF(17, 9.5));
  p.drawPolyline(QPolygonF() << QPointF(4, 15) << QPointF(4, 20) << QPointF(20, 20)
                             << QPointF(20, 15));
}

void record(QPainter& p, bool off) {
  // This disc is 1.5 larger than the next, which leaves a rim. A disabled rim needs its own
  // lighter grey, since plain kGrey would merge with the inner disc.
  disc(p, {12, 12}, 10, off ? kGrey.lighter(115) : kRed.darker(130));
  disc(p, {12, 12}, 8.5, tone(kRed, off));
  disc(p, {9.5, 9}, 2.5, QColor(255, 255, 255, 90));
}

void pauseRecord(QPainter& p, bool off) {
  disc(p, {12, 12}, 10, tone(kRed, off));
  p.setBrush(Qt::white);
  // The bars span 7.5 to 10.7 and 13.3 to 16.5, so the pair is centred on the disc's x of 12.
  p.drawRoundedRect(QRectF(7.5, 6.5, 3.2, 11), 1, 1);
  p.drawRoundedRect(QRectF(13.3, 6.5, 3.2, 11), 1, 1);
}

void stopRecord(QPainter& p, bool off) {
  disc(p, {12, 12}, 10, tone(kInk, off));
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(7.5, 7.5, 9, 9), 1.5, 1.5);
}

void play(QPainter& p, bool off) {
  p.setPen(Qt::NoPen);
  p.setBrush(tone(kGreen, off));
  p.drawPolygon(QPolygonF() << QPointF(6, 4) << QPointF(20, 12) << QPointF(6, 20));
}

void pause(QPainter& p, bool off) {
  p.setPen(Qt::NoPen);
  p.setBrush(tone(kInk, off));
  p.drawRoundedRect(QRectF(5.5, 4, 4.5, 16), 1, 1);
  p.drawRoundedRect(QRectF(14, 4, 4.5, 16), 1, 1);
}

void stop(QPainter& p, bool off) {
  p.setPen(Qt::NoPen);
  p.setBrush(tone(kInk, off));
  p.drawRoundedRect(QRectF(5, 5, 14, 14), 2, 2);
}

void timeClock(QPainter& p, bool off) {
  p.setPen(QPen(tone(kInk, off), 2));
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(12, 12), 9, 9);
  p.setPen(QPen(tone(kBlue, off), 2, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(12, 12), QPointF(12, 6.5));
  p.drawLine(QPointF(12, 12), QPointF(16, 14));
}

// Volume pictures: a speaker with 0 to 3 waves.
void speaker(QPainter& p, int waves) {
  p.setPen(Qt::NoPen);
  p.setBrush(kInk);
  p.drawPolygon(QPolygonF() << QPointF(3, 9) << QPointF(8, 9) << QPointF(14, 4) << QPointF(14, 20)
                            << QPointF(8, 15) << QPointF(3, 15));
  p.setBrush(Qt::NoBrush);
  // With no waves a red cross takes their place. It reaches x = 26, which is why the volume
  // pictures are wider than the 24-unit ones.
  if (waves == 0) {
    p.setPen(QPen(kRed, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(18, 8), QPointF(26, 16));
    p.drawLine(QPointF(26, 8), QPointF(18, 16));
    return;
  }
  p.setPen(QPen(kBlue, 2, Qt::SolidLine, Qt::RoundCap));
  for (int w = 1; w <= waves; ++w) {
    const qreal r = 3.5 + 4 * w;
    // drawArc counts in sixteenths of a degree: starting at -45 and spanning 90 degrees gives an
    // arc that opens to the right. The radius is 7.5 for the first wave and 11.5 for the second.
    p.drawArc(QRectF(14 - r, 12 - r, 2 * r, 2 * r), -45 * 16, 90 * 16);
  }
}

void runEdit(QPainter& p, bool) {
  // Scissors over a waveform: cut the marked clips into a new file.
  p.setPen(QPen(kBlue, 1.6, Qt::SolidLine, Qt::RoundCap));
  for (int i = 0; i < 13; ++i) {
    const qreal x = 3 + i * 2;
    // The half height runs from 1.5 to at most 6, so the bars around y = 24 stay between 18 and 30
    // on the 32-unit canvas.
    const qreal h = 1.5 + 4.5 * qAbs(qSin(i * 0.9));
    p.drawLine(QPointF(x, 24 - h), QPointF(x, 24 + h));
  }
  p.setPen(QPen(kInk, 2.2, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(8, 4), QPointF(24, 18));
  p.drawLine(QPointF(24, 4), QPointF(8, 18));
  // The handles come last and are filled: each blade starts inside its circle, for example (8, 4)
  // within 2.5 of (6, 3.5), and the white covers that end.
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(6, 3.5), 2.5, 2.5);
  p.drawEllipse(QPointF(26, 3.5), 2.5, 2.5);
}

void cancelEdit(QPainter& p, bool) {
  disc(p, {16, 16}, 13, kRed);
  p.setPen(QPen(Qt::white, 3.2, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(11, 11), QPointF(21, 21));
  p.drawLine(QPointF(21, 11), QPointF(11, 21));
}

// The application icon on a 256-unit canvas; appIcon paints it and appIconSvg
// writes the same shapes as the theme's scalable icon.
const QRectF kIconTile(8, 8, 240, 240);
const qreal kIconCorner = 48;
const QColor kIconTop(0x3b, 0x8f, 0xe6), kIconBottom(0x1f, 0x4e, 0x9a);
const int kIconBars = 9;
const QPointF kIconDot(186, 186);

// Gives bar i as a vertical line around y = 118. The last factor is 1 at the middle bar and 1/3 at
// bars 0 and 8, so the waveform tapers. Bar 0 is at x = 44 with h about 21.17, from y 96.83 to
// 139.17. From bar 11 on the factor would be negative.
QLineF iconBar(int i) {
  const qreal x = 44 + i * 18;
  const qreal h = 10 + 52 * qAbs(qSin(0.7 + i * 0.75)) * (1 - qAbs(i - 4) / 6.0);
  return QLineF(x, 118 - h, x, 118 + h);
}

void appIcon(QPainter& p, bool) {
  // A rounded tile with a waveform and a red record dot: the ear-mark of a recording.
  QLinearGradient bg(0, 0, 0, 256);
  bg.setColorAt(0, kIconTop);
  bg.setColorAt(1, kIconBottom);
  p.setPen(Qt::NoPen);
  p.setBrush(bg);
  p.drawRoundedRect(kIconTile, kIconCorner, kIconCorner);
  p.setPen(QPen(QColor(255, 255, 255, 230), 10, Qt::SolidLine, Qt::RoundCap));
  for (int i = 0; i < kIconBars; ++i) p.drawLine(iconBar(i));
  disc(p, kIconDot, 40, QColor(255, 255, 255));
  disc(p, kIconDot, 32, kRed);
}

// Tile, gradient colours, bars and dot position come from the constants appIcon uses. The stroke
// width, the bars' opacity and the radii 40 and 32 are written out in both functions, so a change
// to one needs the same change in the other.
QByteArray appIconSvg() {
  QByteArray svg;
  svg +=
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 256 "
      "256\">\n";
  // userSpaceOnUse makes the gradient run over the whole canvas from 0 to 256, as in appIcon; the
  // SVG default would stretch it over the tile's own 8 to 248.
  svg +=
      "  <defs><linearGradient id=\"bg\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"256\" "
      "gradientUnits=\"userSpaceOnUse\">";
  svg += "<stop offset=\"0\" stop-color=\"" + kIconTop.name().toLatin1() + "\"/>";
  svg += "<stop offset=\"1\" stop-color=\"" + kIconBottom.name().toLatin1() +
         "\"/></linearGradient></defs>\n";
  svg += QString(
             "  <rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" rx=\"%5\" fill=\"url(#bg)\"/>\n")
             .arg(kIconTile.x())
             .arg(kIconTile.y())
             .arg(kIconTile.width())
             .arg(kIconTile.height())
             .arg(kIconCorner)
             .toLatin1();
  // An opacity of 0.9 matches the pen's alpha in appIcon, 230 of 255.
  svg +=
      "  <g stroke=\"#ffffff\" stroke-opacity=\"0.9\" stroke-width=\"10\" "
      "stroke-linecap=\"round\">\n";
  for (int i = 0; i < kIconBars; ++i) {
    const QLineF l = iconBar(i);
    // The y values come from a sine and are cut to two decimals, such as 96.83 for bar 0.
    // QString::arg writes a decimal point in every locale here, which SVG requires.
    svg += QString("    <line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%4\"/>\n")
               .arg(l.x1())
               .arg(l.y1(), 0, 'f', 2)
               .arg(l.x2())
               .arg(l.y2(), 0, 'f', 2)
               .toLatin1();
  }
  svg += "  </g>\n";
  svg += QString("  <circle cx=\"%1\" cy=\"%2\" r=\"40\" fill=\"#ffffff\"/>\n")
             .arg(kIconDot.x())
             .arg(kIconDot.y())
             .toLatin1();
  svg += QString("  <circle cx=\"%1\" cy=\"%2\" r=\"32\" fill=\"%3\"/>\n")
             .arg(kIconDot.x())
             .arg(kIconDot.y())
             .arg(kRed.name())
             .toLatin1();
  svg += "</svg>\n";
  return svg;
}

// The icon theme's sizes: hicolor/NxN/apps/ID.png and hicolor/scalable/apps/ID.svg.
int writeThemeIcons(const QDir& out) {
  static const char kId[] = "org.example.Earmark";
  int failures = 0;
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
    // One arg call replaces both places, so 16 gives hicolor/16x16/apps.
    const QString folder = QString("hicolor/%1x%1/apps").arg(size);
    out.mkpath(folder);
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Each size is drawn from the shapes instead of shrunk from a bitmap. At 16 pixels the factor
    // is 0.0625, so the 10-unit bars become 0.625 pixels wide.
    painter.scale(size / 256.0, size / 256.0);
    appIcon(painter, false);
    painter.end();
    const QString file = out.filePath(folder + "/" + kId + ".png");
    if (!image.save(file, "PNG")) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
      // A failed file is counted and the loop goes on, so one run names each file that could not
      // be written.
      ++failures;
    }
  }
  out.mkpath("hicolor/scalable/apps");
  QFile svg(out.filePath(QString("hicolor/scalable/apps/") + kId + ".svg"));
  if (!svg.open(QIODevice::WriteOnly) || svg.write(appIconSvg()) < 0) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(svg.fileName()));
    ++failures;
  }
  return failures;
}

}  // namespace

int main(int argc, char** argv) {
  // Must be set before the application object exists, because Qt picks its platform plugin in that
  // constructor. With offscreen the program runs without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  // Counted after QGuiApplication has been built, since it removes the options it handles itself
  // from argc and argv.
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s IMAGES_FOLDER [ICONS_FOLDER]\n", argv[0]);
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  // The volume rows use lambdas to bind the number of waves, because speaker does not have the
  // signature that draw needs.
  const Drawing drawings[] = {
      {"setting.png", 24, 24, gear, false},
      {"setting_disable.png", 24, 24, gear, true},
      {"load.png", 24, 24, load, false},
      {"load_disable.png", 24, 24, load, true},
      {"record.png", 24, 24, record, false},
      {"record_disable.png", 24, 24, record, true},
      {"pauserecord.png", 24, 24, pauseRecord, false},
      {"stoprecord.png", 24, 24, stopRecord, false},
      {"stoprecord_disable.png", 24, 24, stopRecord, true},
      {"play.png", 24, 24, play, false},
      {"pause.png", 24, 24, pause, false},
      {"stop.png", 24, 24, stop, false},
      {"time.png", 24, 24, timeClock, false},
      {"silent.png", 28, 24, [](QPainter& p, bool) { speaker(p, 0); }, false},
      {"loud.png", 28, 24, [](QPainter& p, bool) { speaker(p, 1); }, false},
      {"louder.png", 28, 24, [](QPainter& p, bool) { speaker(p, 2); }, false},
      {"loudest.png", 28, 24, [](QPainter& p, bool) { speaker(p, 3); }, false},
      {"edtRun.png", 32, 32, runEdit, false},
      {"edtCancel.png", 32, 32, cancelEdit, false},
      {"earmark.png", 256, 256, appIcon, false},
  };
  int failures = 0;
  for (const Drawing& d : drawings) {
    QImage image(d.width, d.height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared before anything is painted on it.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    d.draw(painter, d.disabled);
    // The painter has to finish before the image it paints on is saved.
    painter.end();
    if (!image.save(out.filePath(d.file), "PNG")) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(out.filePath(d.file)));
      ++failures;
    }
  }
  if (argc == 3) failures += writeThemeIcons(QDir(QString::fromLocal8Bit(argv[2])));
  return failures ? 1 : 0;
}
