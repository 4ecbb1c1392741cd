#include <QAction>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "tests/support/scratch_dir.h"
#include "tests/ui/window_doubles.h"
#include "ui/About.h"
#include "ui/bevel.h"
#include "ui/main_window.h"
#include "ui/program.h"

namespace sembrik::test {
namespace {

using Shape = Bevel::Shape;

QString textOf(const QWidget& window, const char* name) { return part<QLabel>(window, name)->text(); }

// Both windows as start-up makes them, the About window hidden.
struct Windows {
  Windows() { form1.setAboutWindow(form2); }

  void about() { part<QAction>(form1, "About1")->trigger(); }
  int visibleAboutWindows() const {
    int count = 0;
    for (const QWidget* window : QApplication::topLevelWidgets()) {
      count += window->isVisible() && window->objectName() == u"Form2" ? 1 : 0;
    }
    return count;
  }

  RecordingPresenter presenter;
  ApplicationErrors errors{QStringLiteral("sembrik"), presenter};
  ScriptedDialog dialog;
  TForm1 form1{errors, dialog};
  TForm2 form2;
};

}  // namespace

class AboutWindowTest : public QObject {
  Q_OBJECT

private slots:
  // The fonts as the program maps them.
  void initTestCase() { initialiseApplication(); }

  void bevelsFrameTheBody_data() {
    QTest::addColumn<int>("shape");
    QTest::addColumn<QRect>("geometry");
    QTest::newRow("Bevel2") << int(Shape::Frame) << QRect(0, 24, 257, 409);
    QTest::newRow("Bevel3") << int(Shape::Frame) << QRect(0, 24, 257, 105);
    QTest::newRow("Bevel5") << int(Shape::LeftLine) << QRect(0, 0, 57, 25);
    QTest::newRow("Bevel4") << int(Shape::TopLine) << QRect(0, 0, 57, 25);
    QTest::newRow("Bevel6") << int(Shape::RightLine) << QRect(0, 0, 57, 25);
    QTest::newRow("Bevel1") << int(Shape::LoweredBox) << QRect(72, 184, 121, 89);
  }
  void bevelsFrameTheBody() {
    QFETCH(int, shape);
    QFETCH(QRect, geometry);
    const TForm2 form;
    const auto* bevel = part<Bevel>(form, QTest::currentDataTag());
    QCOMPARE(int(bevel->shape()), shape);
    QCOMPARE(bevel->geometry(), geometry);
  }

  void textBoxesHaveTheirFixedPlaceAndWrap_data() {
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<bool>("centred");
    QTest::addColumn<bool>("bold");
    QTest::newRow("StaticText8") << QRect(8, 32, 241, 57) << false << false;
    QTest::newRow("StaticText10") << QRect(8, 88, 241, 33) << false << true;
    QTest::newRow("StaticText2") << QRect(8, 136, 241, 41) << false << false;
    QTest::newRow("StaticText9") << QRect(8, 280, 241, 33) << false << false;
    QTest::newRow("StaticText11") << QRect(16, 312, 225, 41) << true << true;
    QTest::newRow("StaticText12") << QRect(12, 344, 233, 33) << true << false;
  }
  void textBoxesHaveTheirFixedPlaceAndWrap() {
    QFETCH(QRect, geometry);
    QFETCH(bool, centred);
    QFETCH(bool, bold);
    const TForm2 form;
    const auto* label = part<QLabel>(form, QTest::currentDataTag());
    QCOMPARE(label->geometry(), geometry);
    QVERIFY(label->wordWrap());
    QCOMPARE(label->alignment().testFlag(Qt::AlignHCenter), centred);
    QCOMPARE(label->font().bold(), bold);
    QCOMPARE(label->focusPolicy(), Qt::NoFocus);
  }

  void singleLinesSizeThemselvesFromTheirCorner_data() {
    QTest::addColumn<QPoint>("topLeft");
    QTest::newRow("StaticText1") << QPoint(8, 4);
    QTest::newRow("StaticText3") << QPoint(88, 192);
    QTest::newRow("StaticText4") << QPoint(88, 208);
    QTest::newRow("StaticText5") << QPoint(88, 222);
    QTest::newRow("StaticText6") << QPoint(88, 236);
    QTest::newRow("StaticText7") << QPoint(88, 253);
  }
  void singleLinesSizeThemselvesFromTheirCorner() {
    QFETCH(QPoint, topLeft);
    const TForm2 form;
    const auto* label = part<QLabel>(form, QTest::currentDataTag());
    QCOMPARE(label->pos(), topLeft);
    QVERIFY(!label->wordWrap());
    QVERIFY(!label->text().isEmpty());
    QCOMPARE(label->size(), label->sizeHint());
  }

  // Measured with each label's own font: a wrapping text within its box, a single line within
  // the frame around it (inside the frame's lines).
  void everyTextFitsItsRoom_data() {
    QTest::addColumn<QRect>("room");
    QTest::newRow("StaticText1") << QRect(0, 0, 57, 25).adjusted(2, 2, -2, 0);  // the title tab
    for (const char* line : {"StaticText3", "StaticText4", "StaticText5", "StaticText6", "StaticText7"}) {
      QTest::newRow(line) << QRect(72, 184, 121, 89).adjusted(2, 2, -2, -2);  // the address box
    }
    QTest::newRow("StaticText8") << QRect(8, 32, 241, 57);
    QTest::newRow("StaticText10") << QRect(8, 88, 241, 33);
    QTest::newRow("StaticText2") << QRect(8, 136, 241, 41);
    QTest::newRow("StaticText9") << QRect(8, 280, 241, 33);
    QTest::newRow("StaticText11") << QRect(16, 312, 225, 41);
    QTest::newRow("StaticText12") << QRect(12, 344, 233, 33);
    QTest::newRow("VersionText") << QRect(57, 0, 200, 24);  // beside the title tab, above the body
  }
  void everyTextFitsItsRoom() {
    QFETCH(QRect, room);
    const TForm2 form;
    const auto* label = part<QLabel>(form, QTest::currentDataTag());
    const int wrapping = label->wordWrap() ? Qt::TextWordWrap : 0;
    const QRect needed = label->fontMetrics()
                             .boundingRect(label->contentsRect(), int(label->alignment()) | wrapping, label->text())
                             .translated(label->pos());
    QVERIFY2(room.contains(needed), qPrintable(QStringLiteral("needs %1x%2 at %3,%4")
                                                   .arg(needed.width())
                                                   .arg(needed.height())
                                                   .arg(needed.x())
                                                   .arg(needed.y())));
    QCOMPARE(form.findChildren<QLabel*>().size(), 13);  // each in the table
  }

  void textsSayWhatTheyMust() {
    const TForm2 form;
    QCOMPARE(textOf(form, "StaticText1"), QStringLiteral("Sembrik"));
    const QFont title = part<QLabel>(form, "StaticText1")->font();
    QCOMPARE(title.family(), QStringLiteral("Arial Narrow"));
    QCOMPARE(title.pixelSize(), 13);
    QVERIFY(title.bold() && title.italic());

    QVERIFY(textOf(form, "StaticText8").contains(QStringLiteral("partially downloaded AVI")));
    QCOMPARE(textOf(form, "StaticText10"),
             QStringLiteral("If you want to continue the download later, don't forget to strip the index !!!"));
    QVERIFY(textOf(form, "StaticText2")
                .endsWith(QStringLiteral(" ==> If you like this program, you should send a postcard (with a nice "
                                         "picture about your city or country) or $5 (yes, i love money too :) to "
                                         "the following address:")));
    QVERIFY(textOf(form, "StaticText9")
                .startsWith(QStringLiteral("You can send bugreports, suggestions, etc. to the following e-mail "
                                           "address:  ")));
    QVERIFY(textOf(form, "StaticText11").startsWith(QStringLiteral("Special thanks to ")));
    QVERIFY(textOf(form, "StaticText11").endsWith(QStringLiteral(") for the beta testing!")));
    QCOMPARE(textOf(form, "StaticText12"), QStringLiteral("Yes, you can send those mail-bombs to him in case of any "
                                                          "damage, that program do for you... :)"));
    for (const char* line : {"StaticText3", "StaticText4", "StaticText5", "StaticText6", "StaticText7"}) {
      QVERIFY2(!textOf(form, line).isEmpty(), line);
    }
  }

  void everyAddressIsUnderAnExampleDomain() {
    const TForm2 form;
    const QRegularExpression address(QStringLiteral(R"(([\w.-]+@[\w.-]*\w|https?://[^\s]+|\b[\w-]+\.(org|com|net)\b\S*))"));
    int found = 0;
    for (const QLabel* label : form.findChildren<QLabel*>()) {
      for (const QRegularExpressionMatch& match : address.globalMatch(label->text())) {
        ++found;
        QVERIFY2(match.captured().contains(QRegularExpression(QStringLiteral(R"(\bexample\.(org|com))"))),
                 qPrintable(match.captured()));
      }
    }
    QVERIFY(found >= 3);  // the translator's web address, the author's and the tester's e-mail
  }

  void windowHasNoTitleBarButtonsAndScrollsWhenSmall() {
    TForm2 form;
    QCOMPARE(form.windowTitle(), QStringLiteral("About"));
    QCOMPARE(form.pos(), QPoint(364, 154));
    QCOMPARE(form.size(), QSize(257, 435));
    QCOMPARE(form.font().pixelSize(), 11);
    const Qt::WindowFlags flags = form.windowFlags();
    QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
    for (const Qt::WindowType button : {Qt::WindowSystemMenuHint, Qt::WindowCloseButtonHint,
                                        Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint}) {
      QVERIFY(!flags.testFlag(button));
    }
    QVERIFY(!form.isVisible());

    auto* scroller = form.findChild<QScrollArea*>();
    QVERIFY(scroller != nullptr);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(!scroller->verticalScrollBar()->isVisible());
    QVERIFY(!scroller->horizontalScrollBar()->isVisible());
    form.resize(200, 300);  // a resizable border
    QTRY_VERIFY(scroller->verticalScrollBar()->isVisible());
    QVERIFY(scroller->horizontalScrollBar()->isVisible());
  }

  void okIsTheOnlyControlAndClosesTheWindow_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("click") << 0;
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("Space") << int(Qt::Key_Space);
  }
  void okIsTheOnlyControlAndClosesTheWindow() {
    QFETCH(int, key);
    Windows windows;
    auto* ok = part<QPushButton>(windows.form2, "Button1");
    QCOMPARE(ok->text(), QStringLiteral("Ok"));
    QCOMPARE(ok->geometry(), QRect(112, 400, 49, 25));
    QCOMPARE(ok->font().pixelSize(), 13);
    for (const QWidget* widget : windows.form2.findChildren<QWidget*>()) {
      if (widget != ok) QVERIFY2(widget->focusPolicy() == Qt::NoFocus, widget->metaObject()->className());
    }

    windows.about();
    QVERIFY(QTest::qWaitForWindowActive(&windows.form2));
    QCOMPARE(QApplication::focusWidget(), ok);
    if (key == 0) QTest::mouseClick(ok, Qt::LeftButton);
    else QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    QVERIFY(!windows.form2.isVisible());

    windows.about();
    QVERIFY(windows.form2.isVisible());
    QCOMPARE(textOf(windows.form2, "StaticText1"), QStringLiteral("Sembrik"));
  }

  void aboutAgainBringsTheSameWindowToTheFront() {
    Windows windows;
    windows.form1.show();
    windows.about();
    QVERIFY(QTest::qWaitForWindowActive(&windows.form2));
    windows.form1.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&windows.form1));

    windows.about();
    QVERIFY(QTest::qWaitForWindowActive(&windows.form2));
    QCOMPARE(windows.visibleAboutWindows(), 1);
  }

  void mainWindowCommandsWorkBesideIt() {
    const ScratchDir dir;
    Windows windows;
    windows.form1.show();
    windows.about();
    QVERIFY(QTest::qWaitForWindowExposed(&windows.form2));
    QTest::mouseClick(part<QPushButton>(windows.form1, "Button2"), Qt::LeftButton);
    QTRY_COMPARE(logLines(*part<QPlainTextEdit>(windows.form1, "Memo1")), QStringList{QStringLiteral(" No file selected.")});
    QVERIFY(windows.form2.isVisible());
  }
};

}  // namespace sembrik::test

QTEST_MAIN(sembrik::test::AboutWindowTest)
#include "about_window_test.moc"
