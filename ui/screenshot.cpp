// Starts the program's windows as the program does, rebuilds the index of the movie given on
// the command line through the main window's own button, opens the About window through its
// menu item, and saves what the screen shows of each window as PNG files.

#include <cstdio>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "ui/program.h"

namespace {

// Lets the window system map and paint what was just shown.
void settle() {
  QEventLoop loop;
  QTimer::singleShot(500, &loop, &QEventLoop::quit);
  loop.exec();
}

bool save(QWidget& window, const QString& file) {
  const QPixmap picture = window.screen()->grabWindow(window.winId());
  const bool saved = picture.save(file, "PNG");
  std::printf("%s %s (%dx%d)\n", saved ? "saved" : "could not save", qPrintable(file), picture.width(),
              picture.height());
  return saved;
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER MOVIE.avi\n", argv[0]);
    return 2;
  }
  const QDir output(QString::fromLocal8Bit(argv[1]));
  sembrik::initialiseApplication();
  sembrik::Program program(QApplication::applicationFilePath());
  sembrik::TForm1& form1 = program.mainWindow();

  form1.show();
  settle();
  form1.findChild<QLineEdit*>(QStringLiteral("MaskEdit1"))->setText(QString::fromLocal8Bit(argv[2]));
  form1.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
  settle();
  bool saved = save(form1, output.filePath(QStringLiteral("main-window.png")));

  form1.findChild<QAction*>(QStringLiteral("About1"))->trigger();
  settle();
  saved = save(program.aboutWindow(), output.filePath(QStringLiteral("about-window.png"))) && saved;
  return saved ? 0 : 1;
}
