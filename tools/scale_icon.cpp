// Writes the program's icon into a hicolor icon theme folder at the sizes given, each one the
// window's 16 x 16 picture enlarged by repeating its pixels, so every size shows the same
// drawing with the same hard edges: scale_icon FOLDER SIZE... makes FOLDER/NxN/apps/sembrik.png.

#include <cstdio>
#include <cstdlib>

#include <QDir>
#include <QImage>

#include "ui/pictures/clapperboard.xpm"

int main(int argc, char* argv[]) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s FOLDER SIZE...\n", argv[0]);
    return 64;
  }
  const QImage picture(kClapperboardXpm);
  const QDir theme(QString::fromLocal8Bit(argv[1]));
  for (int i = 2; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    if (size <= 0 || size % picture.width() != 0) {
      std::fprintf(stderr, "%s: size %s is not a multiple of %d\n", argv[0], argv[i], picture.width());
      return 64;
    }
    const QString folder = QStringLiteral("%1x%1/apps").arg(size);
    const QString file = theme.filePath(folder + QStringLiteral("/sembrik.png"));
    const QImage scaled = picture.scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (!theme.mkpath(folder) || !scaled.save(file, "PNG")) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], qPrintable(file));
      return 1;
    }
  }
  return 0;
}
