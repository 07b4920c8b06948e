/*
 * Loads images by resource path through Qt's global pixmap cache, so repeated requests can skip
 * the decoding.
 */
#include "Images.h"

#include <QPixmapCache>

QPixmap imageNamed(const QString& name) {
  const QString key = QStringLiteral(":/images/") + name;
  QPixmap image;
  if (!QPixmapCache::find(key, &image)) {
    image.load(key);
    QPixmapCache::insert(key, image);
  }
  return image;
}

QIcon iconNamed(const QString& name) { return QIcon(imageNamed(name)); }
