#include "ui/pictures.h"

#include <QPixmap>

#include "ui/pictures/clapperboard.xpm"
#include "ui/pictures/open_folder.xpm"

namespace sembrik {
namespace {

// Below this lightness a pixel counts as part of the drawing's outline.
constexpr int kDarkThreshold = 160;

bool isDark(QRgb pixel) { return qAlpha(pixel) != 0 && qGray(pixel) < kDarkThreshold; }

}  // namespace

QIcon clapperboardIcon() { return QIcon(QPixmap(kClapperboardXpm)); }

QIcon openFolderGlyph() {
  const QPixmap normal(kOpenFolderXpm);
  QIcon icon;
  icon.addPixmap(normal, QIcon::Normal);
  icon.addPixmap(QPixmap::fromImage(disabledImage(normal.toImage())), QIcon::Disabled);
  return icon;
}

QImage disabledImage(const QImage& glyph) {
  const QImage source = glyph.convertToFormat(QImage::Format_ARGB32);
  QImage result(source.size(), QImage::Format_ARGB32);
  result.fill(Qt::transparent);
  const QRgb white = qRgb(255, 255, 255);
  const QRgb grey = qRgb(128, 128, 128);
  for (int y = 0; y < source.height(); ++y) {
    for (int x = 0; x < source.width(); ++x) {
      if (!isDark(source.pixel(x, y))) continue;
      if (x + 1 < result.width() && y + 1 < result.height()) result.setPixel(x + 1, y + 1, white);
    }
  }
  for (int y = 0; y < source.height(); ++y) {
    for (int x = 0; x < source.width(); ++x) {
      if (isDark(source.pixel(x, y))) result.setPixel(x, y, grey);
    }
  }
  return result;
}

}  // namespace sembrik
