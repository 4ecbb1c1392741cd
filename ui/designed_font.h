#pragma once

#include <QFont>
#include <QString>

namespace sembrik {

// A font as the windows were designed with it: a family and a character height in pixels.
inline QFont designedFont(const QString& family, int pixelHeight) {
  QFont font(family);
  font.setPixelSize(pixelHeight);
  return font;
}

inline QFont msSansSerif(int pixelHeight) { return designedFont(QStringLiteral("MS Sans Serif"), pixelHeight); }

}  // namespace sembrik
