#include "ui/About.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "sembrik/version.h"
#include "ui/bevel.h"
#include "ui/designed_font.h"

namespace sembrik {
namespace {

constexpr QSize kClientSize{257, 435};

void bevel(QWidget* body, const char* name, Bevel::Shape shape, QRect geometry) {
  auto* frame = new Bevel(shape, body);
  frame->setObjectName(QString::fromLatin1(name));
  frame->setGeometry(geometry);
}

// A single line that sizes itself to its text.
QLabel* text(QWidget* body, const char* name, const QString& content, QPoint topLeft) {
  auto* label = new QLabel(content, body);
  label->setObjectName(QString::fromLatin1(name));
  label->move(topLeft);
  label->adjustSize();
  return label;
}

// A box of fixed size whose text wraps.
QLabel* textBox(QWidget* body, const char* name, const QString& content, QRect geometry,
                Qt::Alignment alignment = Qt::AlignLeft) {
  auto* label = new QLabel(content, body);
  label->setObjectName(QString::fromLatin1(name));
  label->setGeometry(geometry);
  label->setWordWrap(true);
  label->setAlignment(alignment | Qt::AlignTop);
  return label;
}

QFont narrowText() { return designedFont(QStringLiteral("Arial Narrow"), 10); }

void makeBold(QLabel* label) {
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
}

}  // namespace

TForm2::TForm2() {
  setObjectName(QStringLiteral("Form2"));
  setWindowTitle(QStringLiteral("About"));
  // No system menu, hence no title-bar buttons at all: "Ok" is the way to close it.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  // Closing the main window ends the program even while this one is shown.
  setAttribute(Qt::WA_QuitOnClose, false);
  setFont(msSansSerif(11));

  auto* scroller = new QScrollArea(this);
  scroller->setFrameShape(QFrame::NoFrame);
  scroller->setFocusPolicy(Qt::NoFocus);  // "Ok" is the only control that takes the focus
  auto* body = new QWidget;
  body->setFixedSize(kClientSize);
  scroller->setWidget(body);  // first, so the texts measure themselves in the window's font
  createBody(body);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scroller);

  resize(kClientSize);
  move(364, 154);
  connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
  Button1->setFocus();
}

void TForm2::createBody(QWidget* body) {
  bevel(body, "Bevel2", Bevel::Shape::Frame, {0, 24, 257, 409});
  bevel(body, "Bevel3", Bevel::Shape::Frame, {0, 24, 257, 105});
  bevel(body, "Bevel5", Bevel::Shape::LeftLine, {0, 0, 57, 25});
  bevel(body, "Bevel4", Bevel::Shape::TopLine, {0, 0, 57, 25});
  bevel(body, "Bevel6", Bevel::Shape::RightLine, {0, 0, 57, 25});
  bevel(body, "Bevel1", Bevel::Shape::LoweredBox, {72, 184, 121, 89});

  // The narrow face keeps the designed height and slant inside the tab's width.
  QLabel* title = text(body, "StaticText1", QStringLiteral("Sembrik"), {8, 4});
  QFont titleFont = designedFont(QStringLiteral("Arial Narrow"), 13);
  titleFont.setBold(true);
  titleFont.setItalic(true);
  title->setFont(titleFont);
  title->adjustSize();
  // Beside the title's tab, clear of the frames below it.
  textBox(body, "VersionText", QStringLiteral("Version %1").arg(QLatin1String(kVersion)), {64, 6, 185, 16},
          Qt::AlignRight);

  textBox(body, "StaticText8",
          QStringLiteral("Sembrik was made so that partially downloaded AVI movies can be watched: "
                         "it rebuilds the missing index of a broken movie."),
          {8, 32, 241, 57});
  makeBold(textBox(body, "StaticText10",
                   QStringLiteral("If you want to continue the download later, don't forget to strip the index !!!"),
                   {8, 88, 241, 33}));
  // The two longest texts for their boxes take the narrow face a size smaller, so all of
  // them shows.
  textBox(body, "StaticText2",
          QStringLiteral("Czech: example.org/cs ==> If you like this program, you should send a "
                         "postcard (with a nice picture about your city or country) or $5 (yes, i love money "
                         "too :) to the following address:"),
          {8, 136, 241, 41})
      ->setFont(narrowText());

  text(body, "StaticText3", QStringLiteral("Program Author"), {88, 192});
  text(body, "StaticText4", QStringLiteral("Example Town"), {88, 208});
  text(body, "StaticText5", QStringLiteral("1 Example Street"), {88, 222});
  text(body, "StaticText6", QStringLiteral("000 00"), {88, 236});
  text(body, "StaticText7", QStringLiteral("Exampleland"), {88, 253});

  textBox(body, "StaticText9",
          QStringLiteral("You can send bugreports, suggestions, etc. to the following e-mail address:  "
                         "author@example.com"),
          {8, 280, 241, 33});
  makeBold(textBox(body, "StaticText11",
                   QStringLiteral("Special thanks to Beta Tester (tester@example.com) for the beta testing!"),
                   {16, 312, 225, 41}, Qt::AlignHCenter));
  textBox(body, "StaticText12",
          QStringLiteral("Yes, you can send those mail-bombs to him in case of any damage, that program do for "
                         "you... :)"),
          {12, 344, 233, 33}, Qt::AlignHCenter)
      ->setFont(narrowText());

  Button1 = new QPushButton(QStringLiteral("Ok"), body);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(112, 400, 49, 25);
  Button1->setFont(msSansSerif(13));
  Button1->setAutoDefault(true);  // Enter, like Space, presses it while it has the focus
}

void TForm2::Button1Click() { hide(); }

}  // namespace sembrik
