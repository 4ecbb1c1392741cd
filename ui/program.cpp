#include "ui/program.h"

#include <QApplication>
#include <QFont>

#include "ui/pictures.h"

namespace sembrik {

void initialiseApplication() {
  QApplication::setWindowIcon(clapperboardIcon());
  // The windows ask for the fonts they were designed with; where those are missing, faces of
  // the same narrow build stand in, so the texts fit their boxes.
  QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                             {QStringLiteral("Liberation Sans"), QStringLiteral("Nimbus Sans")});
  QFont::insertSubstitutions(QStringLiteral("Arial"),
                             {QStringLiteral("Liberation Sans"), QStringLiteral("Nimbus Sans")});
  QFont::insertSubstitutions(QStringLiteral("Arial Narrow"),
                             {QStringLiteral("Liberation Sans Narrow"), QStringLiteral("Nimbus Sans Narrow")});
}

Program::Program(const QString& executablePath, const QString& startFile)
    : errors_(applicationTitle(executablePath), errorBox_), form1_(errors_, openDialog_) {
  form1_.setPath(startFile);
  form1_.setAboutWindow(form2_);
}

int Program::run() {
  form1_.show();
  return QApplication::exec();
}

}  // namespace sembrik
