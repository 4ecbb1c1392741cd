#include <cerrno>
#include <filesystem>
#include <fstream>

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>

#include "engine/index_engine.h"
#include "tests/support/avi_bytes.h"
#include "tests/support/failing_file_system.h"
#include "tests/support/kept_download.h"
#include "tests/support/shell_process.h"
#include "tests/support/scratch_dir.h"
#include "tests/ui/held_file_system.h"
#include "tests/ui/window_doubles.h"
#include "ui/main_window.h"
#include "ui/program.h"

namespace sembrik::test {
namespace {

const QString kNoFileSelected = QStringLiteral(" No file selected.");
const QString kDone = QStringLiteral(" Done.");
const QString kRebuilding = QStringLiteral(" Rebuilding index...");
const QString kStripping = QStringLiteral(" Stripping index...");

// Long enough for any operation of these tests, also under the sanitizers; only a fault waits it out.
constexpr int kOperationTimeoutMs = 30000;

// The main window with the error box and the dialog replaced by recorders.
struct Window {
  explicit Window(FileSystem& files = systemFileSystem()) : form(errors, dialog, files) { presenter.memo = memo(); }

  QLineEdit* path() const { return part<QLineEdit>(form, "MaskEdit1"); }
  QPlainTextEdit* memo() const { return part<QPlainTextEdit>(form, "Memo1"); }
  QStringList log() const { return logLines(*memo()); }

  void showActive() {
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
  }

  // Runs a command the way a user can: "click", "Enter" or "Space" on a button, which then
  // has the focus, or "menu" for a menu item; waits for the operation it starts to end.
  void command(const QString& how, const char* name) {
    QSignalSpy ended(&form, &TForm1::operationEnded);
    start(how, name);
    if (ended.isEmpty() && form.operationRunning()) QVERIFY(ended.wait(kOperationTimeoutMs));
  }

  void start(const QString& how, const char* name) {
    if (how == u"menu") {
      part<QAction>(form, name)->trigger();
      return;
    }
    auto* button = part<QPushButton>(form, name);
    button->setFocus();
    if (how == u"click") QTest::mouseClick(button, Qt::LeftButton);
    if (how == u"Enter") QTest::keyClick(button, Qt::Key_Return);
    if (how == u"Space") QTest::keyClick(button, Qt::Key_Space);
  }

  RecordingPresenter presenter;
  ApplicationErrors errors{QStringLiteral("sembrik"), presenter};
  ScriptedDialog dialog;
  TForm1 form;
};

// A movie list with a key frame and an audio chunk, then a video chunk cut short by the
// download. MoviBase is 32.
const Bytes kChunks = join({chunk("00dc", raw({9, 1, 2, 3, 4})), chunk("01wb", raw({0xFF, 0xFB, 0x90, 0x00}))});
const Bytes kPartialDownload = join({movieHead(100), kChunks, chunkHeader("00dc", 20), raw({1, 2, 3})});
// The chunk cut short stays, hidden behind a JUNK header; the index and its record follow.
const Bytes kRebuilt = keptDownload(kPartialDownload, 32, 74, {{62, 74}}, {{"00dc", 0x10, 4, 5}, {"01wb", 0, 18, 4}});

// A large partial download, sparse: kBigChunks complete video chunks, then one cut short in
// its data. Only the headers are written; each chunk is smaller than a 16 KiB piece of a
// download, since a hole as large as that inside a chunk is unwritten space.
constexpr std::int32_t kBigChunks = 65536;
constexpr std::int32_t kBigChunkData = 16 * 1024 - 8;
constexpr std::int64_t kBigChunkSpan = 8 + kBigChunkData;
constexpr std::int64_t kBigMovieEnd = 36 + kBigChunks * kBigChunkSpan;  // behind the last complete chunk
constexpr std::int64_t kBigDownloadEnd = kBigMovieEnd + 8 + kBigChunkData / 2;

void writeAt(std::ofstream& out, std::int64_t position, const Bytes& bytes) {
  out.seekp(position);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string writeBigPartialDownload(const ScratchDir& dir) {
  const std::string path = (dir.path() / "big.avi").string();
  std::ofstream out(path, std::ios::binary);
  writeAt(out, 0, movieHead(static_cast<std::int32_t>(4 + (kBigChunks + 1) * kBigChunkSpan)));
  for (std::int64_t i = 0; i <= kBigChunks; ++i) writeAt(out, 36 + i * kBigChunkSpan, chunkHeader("00dc", kBigChunkData));
  out.close();
  std::filesystem::resize_file(path, kBigDownloadEnd);
  return path;
}

Bytes readAt(const std::string& path, std::int64_t position, std::size_t count) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(position);
  Bytes bytes(count);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
  return bytes;
}

// The big download with the chunk cut short hidden behind a JUNK header, an index of all the
// complete ones behind the download, and a record of the four fields the rebuild wrote: the RIFF
// form, 1000 bytes long, is closed at the file's new end.
void verifyBigMovieRebuilt(const std::string& path) {
  constexpr std::int64_t kRecordLength = 8 + 4 * 12 + 32;
  constexpr std::int64_t kRebuiltEnd = kBigDownloadEnd + 8 + 16 * kBigChunks + kRecordLength;
  QCOMPARE(std::filesystem::file_size(path), std::uintmax_t(kRebuiltEnd));
  QCOMPARE(readAt(path, 4, 4), le32(static_cast<std::int32_t>(kRebuiltEnd - 8)));
  QCOMPARE(readAt(path, 28, 4), le32(static_cast<std::int32_t>(kBigDownloadEnd - 32)));
  QCOMPARE(readAt(path, kBigMovieEnd, 8), join({text("JUNK"), le32(static_cast<std::int32_t>(kBigDownloadEnd - kBigMovieEnd - 8))}));
  QCOMPARE(readAt(path, kBigDownloadEnd, 8), join({text("idx1"), le32(16 * kBigChunks)}));
  QCOMPARE(readAt(path, kBigDownloadEnd + 8 + 16 * kBigChunks + kRecordLength - 8, 8), text("SBRKORI2"));
}

// A rebuild of the big download, started by Button1, that holds at its second write (inside
// the walk, once the first block of index entries is full) until the test releases it. On the
// operation's thread it reports half the walk just before the hold and all of it just after,
// as the engine would.
struct HeldRebuild {
  HeldRebuild() {
    auto* sink = dynamic_cast<ProgressSink*>(strip);
    files.beforeHold = [sink] { sink->walked(kBigMovieEnd / 2, kBigMovieEnd); };
    files.afterHold = [sink] { sink->walked(kBigMovieEnd, kBigMovieEnd); };
    window.path()->setText(QString::fromStdString(movie));
    window.showActive();
  }
  // Never leaves the operation waiting when a check failed, so the window can end.
  ~HeldRebuild() { files.release(); }

  void startAndHold() {
    window.start(QStringLiteral("click"), "Button1");
    QTRY_VERIFY_WITH_TIMEOUT(files.holding(), kOperationTimeoutMs);
  }
  void releaseAndEnd() {
    files.release();
    if (ended.isEmpty()) QVERIFY(ended.wait(kOperationTimeoutMs));
  }

  const ScratchDir dir;
  const std::string movie = writeBigPartialDownload(dir);
  HeldFileSystem files{2};
  Window window{files};
  QProgressBar* strip = part<QProgressBar>(window.form, "ProgressBar1");
  QSignalSpy ended{&window.form, &TForm1::operationEnded};
};

QStringList fileMenuTexts(const QMenu& menu) {
  QStringList texts;
  for (const QAction* action : menu.actions()) texts << action->objectName() + u'=' + action->text();
  return texts;
}

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

private slots:
  // The fonts as the program maps them.
  void initTestCase() { initialiseApplication(); }

  void componentsLieWhereDesigned_data() {
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<int>("fontPixels");
    QTest::newRow("Panel1") << "QFrame" << "" << QRect(0, 0, 281, 65) << 11;
    QTest::newRow("SpeedButton1") << "QToolButton" << "Panel1" << QRect(8, 8, 25, 25) << 11;
    QTest::newRow("MaskEdit1") << "QLineEdit" << "" << QRect(32, 8, 241, 24) << 13;
    QTest::newRow("Button1") << "QPushButton" << "" << QRect(8, 32, 137, 25) << 11;
    QTest::newRow("Button2") << "QPushButton" << "" << QRect(144, 32, 129, 25) << 11;
    QTest::newRow("Memo1") << "QPlainTextEdit" << "" << QRect(0, 72, 281, 85) << 11;
  }
  void componentsLieWhereDesigned() {
    QFETCH(QString, className);
    QFETCH(QString, parentName);
    QFETCH(QRect, geometry);
    QFETCH(int, fontPixels);
    Window window;
    const QWidget* widget = part<QWidget>(window.form, QTest::currentDataTag());
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), className);
    const QWidget* expectedParent =
        parentName.isEmpty() ? window.form.centralWidget() : part<QWidget>(window.form, "Panel1");
    QCOMPARE(widget->parentWidget(), expectedParent);
    QCOMPARE(widget->geometry(), geometry);
    QCOMPARE(widget->font().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(widget->font().pixelSize(), fontPixels);
  }

  void controlsCarryTheirSettings() {
    Window window;
    QCOMPARE(part<QPushButton>(window.form, "Button1")->text(), QStringLiteral("Přeformátuj"));
    QCOMPARE(part<QPushButton>(window.form, "Button2")->text(), QStringLiteral("Převeď zpět"));
    for (const char* name : {"Button1", "Button2"}) QVERIFY(!part<QPushButton>(window.form, name)->isDefault());

    const auto* panel = part<QFrame>(window.form, "Panel1");
    QCOMPARE(panel->frameShape(), QFrame::Box);
    QCOMPARE(panel->frameShadow(), QFrame::Raised);
    QCOMPARE(panel->lineWidth(), 1);
    QCOMPARE(panel->focusPolicy(), Qt::NoFocus);

    const auto* browse = part<QToolButton>(window.form, "SpeedButton1");
    QCOMPARE(browse->iconSize(), QSize(16, 16));
    const QImage normal = browse->icon().pixmap(16, 16, QIcon::Normal).toImage();
    const QImage disabled = browse->icon().pixmap(16, 16, QIcon::Disabled).toImage();
    QVERIFY(!normal.isNull());
    QVERIFY(normal != disabled);
    int drawn = 0;
    for (int y = 0; y < disabled.height(); ++y) {
      for (int x = 0; x < disabled.width(); ++x) {
        const QRgb pixel = disabled.pixel(x, y);
        if (qAlpha(pixel) == 0) continue;
        ++drawn;
        QVERIFY2(qRed(pixel) == qGreen(pixel) && qGreen(pixel) == qBlue(pixel), "the disabled glyph is grey");
      }
    }
    QVERIFY(drawn > 0);

    const QPlainTextEdit* memo = window.memo();
    QVERIFY(memo->isReadOnly());
    QVERIFY(memo->toPlainText().isEmpty());
    QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  }

  void captionsFitTheirButtons() {
    Window window;
    for (const char* name : {"Button1", "Button2"}) {
      const auto* button = part<QPushButton>(window.form, name);
      QStyleOptionButton option;
      option.initFrom(button);
      option.text = button->text();
      const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
      const QRect needed = button->fontMetrics().boundingRect(room, Qt::AlignCenter, button->text());
      QVERIFY2(room.contains(needed), name);
    }
  }

  void windowIsFixedWithItsCaptionIconAndBorderIcons() {
    Window window;
    QWidget& form = window.form;
    QCOMPARE(form.objectName(), QStringLiteral("Form1"));
    QCOMPARE(QString::fromLatin1(form.metaObject()->className()), QStringLiteral("sembrik::TForm1"));
    QCOMPARE(window.form.centralWidget()->size(), QSize(281, 157));
    QCOMPARE(form.pos(), QPoint(320, 254));
    QVERIFY(form.windowTitle().startsWith(QStringLiteral("čeština: https://example.org/")));
    QCOMPARE(form.font().pixelSize(), 11);
    const QImage icon = form.windowIcon().pixmap(16, 16).toImage();
    QCOMPARE(icon.size(), QSize(16, 16));
    QSet<QRgb> colours;
    for (int y = 0; y < icon.height(); ++y) {
      for (int x = 0; x < icon.width(); ++x) colours.insert(icon.pixel(x, y));
    }
    QVERIFY(colours.size() > 2);
    QVERIFY(colours.size() <= 16);

    const Qt::WindowFlags flags = form.windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));

    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.minimumSize(), form.maximumSize());
    QCOMPARE(window.form.centralWidget()->size(), QSize(281, 157));
  }

  void menuBarRepeatsTheCommandsWithoutShortcuts() {
    Window window;
    const auto* bar = part<QMenuBar>(window.form, "MainMenu1");
    QCOMPARE(window.form.menuBar(), bar);
    const auto* file = part<QMenu>(window.form, "File1");
    const auto* help = part<QMenu>(window.form, "Help1");
    QCOMPARE(bar->actions(), (QList<QAction*>{file->menuAction(), help->menuAction()}));
    QCOMPARE(file->title(), QStringLiteral("Soubor"));
    QCOMPARE(help->title(), QStringLiteral("Pomoc"));
    QCOMPARE(fileMenuTexts(*file), (QStringList{QStringLiteral("Open1=Otevřít"), QStringLiteral("Regenerate1=Regenerovat"),
                                                QStringLiteral("Strip1=Pás"), QStringLiteral("Exit1=Exit")}));
    QCOMPARE(fileMenuTexts(*help), QStringList{QStringLiteral("About1=O aplikaci")});
    for (const QAction* action : window.form.findChildren<QAction*>()) {
      QVERIFY2(!action->text().contains(u'&'), qPrintable(action->text()));
      QVERIFY(action->shortcut().isEmpty());
    }
  }

  void focusStartsOnButton1AndTabSkipsThePanel() {
    Window window;
    window.showActive();
    QCOMPARE(QApplication::focusWidget(), part<QWidget>(window.form, "Button1"));
    for (const char* next : {"Button2", "MaskEdit1", "Memo1", "Button1"}) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget()->objectName(), QString::fromLatin1(next));
    }
  }

  void everyWayOfRunningACommandWithAnEmptyPathLogsOneLine_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("name");
    for (const char* how : {"click", "Enter", "Space"}) {
      for (const char* button : {"Button1", "Button2"}) {
        QTest::addRow("%s %s", how, button) << QString::fromLatin1(how) << QString::fromLatin1(button);
      }
    }
    QTest::newRow("menu Regenerate1") << "menu" << "Regenerate1";
    QTest::newRow("menu Strip1") << "menu" << "Strip1";
  }
  void everyWayOfRunningACommandWithAnEmptyPathLogsOneLine() {
    QFETCH(QString, how);
    QFETCH(QString, name);
    const ScratchDir dir;
    Window window;
    window.showActive();
    window.command(how, qPrintable(name));
    QCOMPARE(window.log(), QStringList{kNoFileSelected});
    window.command(how, qPrintable(name));
    QCOMPARE(window.log(), (QStringList{kNoFileSelected, kNoFileSelected}));
    QVERIFY(dir.names().empty());
    QVERIFY(window.presenter.shown.empty());
  }

  void enterPressesOnlyTheFocusedButton() {
    const ScratchDir dir;
    Window window;
    window.showActive();
    const std::string movie = dir.write("movie.avi", kRebuilt);
    window.path()->setText(QString::fromStdString(movie));

    window.path()->setFocus();
    QTest::keyClick(window.path(), Qt::Key_Return);
    QVERIFY(!window.form.operationRunning());
    QVERIFY(window.log().isEmpty());

    window.command(QStringLiteral("Enter"), "Button2");
    QCOMPARE(window.log(), (QStringList{kDone, kStripping}));
    QCOMPARE(readFile(movie), kPartialDownload);
  }

  // Rebuild, then strip, from buttons and menu items alike: the later command's lines on top.
  void rebuildAndStripChangeTheFileAndStackTheirLines_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("rebuild");
    QTest::addColumn<QString>("strip");
    QTest::newRow("buttons") << "click" << "Button1" << "Button2";
    QTest::newRow("menu items") << "menu" << "Regenerate1" << "Strip1";
  }
  void rebuildAndStripChangeTheFileAndStackTheirLines() {
    QFETCH(QString, how);
    QFETCH(QString, rebuild);
    QFETCH(QString, strip);
    const ScratchDir dir;
    Window window;
    window.showActive();
    const std::string movie = dir.write("movie.avi", kPartialDownload);
    window.path()->setText(QString::fromStdString(movie));

    window.command(how, qPrintable(rebuild));
    QCOMPARE(readFile(movie), kRebuilt);
    QCOMPARE(window.log(), (QStringList{kDone, kRebuilding}));

    window.command(how, qPrintable(strip));
    QCOMPARE(readFile(movie), kPartialDownload);
    QCOMPARE(window.log(), (QStringList{kDone, kStripping, kDone, kRebuilding}));

    writeFile(movie, text("RIFF....WAVEfmt "));
    window.command(how, qPrintable(rebuild));
    QCOMPARE(window.log(), (QStringList{QStringLiteral(" This is not an AVI file."), kDone, kStripping, kDone,
                                        kRebuilding}));
    QCOMPARE(dir.names(), std::vector<std::string>{"movie.avi"});
    QCOMPARE(window.path()->text(), QString::fromStdString(movie));
  }

  void pathIsPassedUntrimmed() {
    const ScratchDir dir;
    Window window;
    dir.write("movie.avi", kPartialDownload);
    window.path()->setText(QStringLiteral(" movie.avi"));
    window.command(QStringLiteral("menu"), "Regenerate1");
    QCOMPARE(window.log(), QStringList{QStringLiteral(" File not found.")});
    QCOMPARE(readFile((dir.path() / "movie.avi").string()), kPartialDownload);
  }

  void ioErrorIsShownInTheErrorBoxAndTheWindowGoesOn_data() {
    QTest::addColumn<int>("systemError");
    QTest::addColumn<QString>("boxText");
    QTest::newRow("disk full") << ENOSPC << QStringLiteral("Disk plný.");
    QTest::newRow("access refused") << EACCES << QStringLiteral("Přístup do souboru popíral.");
    QTest::newRow("code without a text") << EINVAL << QStringLiteral("I/O chyba 22.");
  }
  void ioErrorIsShownInTheErrorBoxAndTheWindowGoesOn() {
    QFETCH(int, systemError);
    QFETCH(QString, boxText);
    const ScratchDir dir;
    FailingFileSystem files;
    files.failAt(FailingFileSystem::Operation::Write, 1, systemError);
    Window window(files);
    window.showActive();
    const std::string movie = dir.write("movie.avi", kPartialDownload);
    window.path()->setText(QString::fromStdString(movie));

    window.command(QStringLiteral("click"), "Button1");
    QCOMPARE(window.presenter.shown.size(), 1u);
    QCOMPARE(window.presenter.shown[0].caption, QStringLiteral("sembrik"));
    QCOMPARE(window.presenter.shown[0].text, boxText);
    QCOMPARE(window.presenter.shown[0].logAtThatMoment, QStringList{kRebuilding});
    QVERIFY(QApplication::overrideCursor() == nullptr);

    // The same window, path and log carry on: the next rebuild completes.
    window.command(QStringLiteral("click"), "Button1");
    QCOMPARE(window.presenter.shown.size(), 1u);
    QCOMPARE(window.log(), (QStringList{kDone, kRebuilding, kRebuilding}));
    QCOMPARE(readFile(movie), kRebuilt);
  }

  // The refusal's line goes to the error box, as an I/O error's text does; the file stays as it is.
  void fileAnotherProgramWritesIsRefusedInTheErrorBox() {
    const ScratchDir dir;
    Window window;
    window.showActive();
    const std::string movie = dir.write("movie.avi", kPartialDownload);
    window.path()->setText(QString::fromStdString(movie));
    {
      const FileHolder client(movie, ">>");
      window.command(QStringLiteral("click"), "Button1");
      QCOMPARE(window.presenter.shown.size(), 1u);
      QCOMPARE(window.presenter.shown[0].text,
               QStringLiteral("The file is being written by sh (process %1): pause the download first, file not changed.")
                   .arg(client.process()));
      QCOMPARE(window.log(), QStringList{});
      QCOMPARE(readFile(movie), kPartialDownload);
    }
    window.command(QStringLiteral("click"), "Button1");
    QCOMPARE(window.presenter.shown.size(), 1u);
    QCOMPARE(readFile(movie), kRebuilt);
  }

  // The operation holds until the test lets it go on: meanwhile the event loop runs, the
  // commands are off, its log line and its progress show; then all is as after any rebuild.
  void longOperationKeepsTheWindowAliveAndShowsItsProgress() {
    HeldRebuild run;
    const QRect bar = run.strip->geometry();
    for (const char* designed : {"Panel1", "Memo1"}) QVERIFY(!bar.intersects(part<QWidget>(run.window.form, designed)->geometry()));
    QVERIFY(run.window.form.centralWidget()->rect().contains(bar));
    QList<int> shownValues;
    QObject::connect(run.strip, &QProgressBar::valueChanged, [&](int value) { shownValues << value; });
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(10);

    run.startAndHold();
    const int ticksAtHold = ticks;
    QTRY_VERIFY(ticks >= ticksAtHold + 5);
    for (const char* command : {"Button1", "Button2", "SpeedButton1"}) {
      QVERIFY2(!part<QAbstractButton>(run.window.form, command)->isEnabled(), command);
    }
    for (const char* command : {"Regenerate1", "Strip1", "Open1"}) QVERIFY2(!part<QAction>(run.window.form, command)->isEnabled(), command);
    for (const char* command : {"Exit1", "About1"}) QVERIFY2(part<QAction>(run.window.form, command)->isEnabled(), command);
    QVERIFY(run.window.path()->isReadOnly());
    QMimeData drag;
    drag.setUrls({QUrl::fromLocalFile(QStringLiteral("/films/other.avi"))});
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &drag, Qt::LeftButton, Qt::NoModifier);
    enter.setAccepted(false);
    QApplication::sendEvent(&run.window.form, &enter);
    QVERIFY(!enter.isAccepted());
    QCOMPARE(run.window.log(), QStringList{kRebuilding});
    QTRY_VERIFY_WITH_TIMEOUT(run.strip->isVisible(), kOperationTimeoutMs);
    QCOMPARE(run.strip->value(), run.strip->maximum() / 2);
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::BusyCursor);

    run.releaseAndEnd();
    QVERIFY(shownValues.contains(run.strip->maximum()));
    QVERIFY(!run.strip->isVisible());
    QCOMPARE(run.window.log(), (QStringList{kDone, kRebuilding}));
    QVERIFY(run.window.presenter.shown.empty());
    QVERIFY(QApplication::overrideCursor() == nullptr);
    for (const char* command : {"Button1", "Button2", "SpeedButton1"}) {
      QVERIFY2(part<QAbstractButton>(run.window.form, command)->isEnabled(), command);
    }
    for (const char* command : {"Regenerate1", "Strip1", "Open1"}) QVERIFY2(part<QAction>(run.window.form, command)->isEnabled(), command);
    QVERIFY(!run.window.path()->isReadOnly());
    QCOMPARE(QApplication::focusWidget(), part<QWidget>(run.window.form, "Button1"));
    verifyBigMovieRebuilt(run.movie);
  }

  void closingWaitsForTheOperationToEnd() {
    HeldRebuild run;
    run.startAndHold();
    QVERIFY(!run.window.form.close());
    part<QAction>(run.window.form, "Exit1")->trigger();
    QVERIFY(run.window.form.isVisible());
    QVERIFY(run.files.holding());

    run.releaseAndEnd();
    QTRY_VERIFY(!run.window.form.isVisible());
    QCOMPARE(run.window.log(), (QStringList{kDone, kRebuilding}));
    verifyBigMovieRebuilt(run.movie);
  }

  void busyCursorWhileAnOperationRuns() {
    const ScratchDir dir;
    Window window;
    window.path()->setText(QString::fromStdString(dir.write("movie.avi", kPartialDownload)));
    QList<Qt::CursorShape> shapesWhileLogging;
    QObject::connect(window.memo()->document(), &QTextDocument::contentsChanged, [&] {
      const QCursor* cursor = QApplication::overrideCursor();
      shapesWhileLogging << (cursor != nullptr ? cursor->shape() : Qt::ArrowCursor);
    });
    window.command(QStringLiteral("menu"), "Regenerate1");
    QCOMPARE(window.log().size(), 2);
    QVERIFY(!shapesWhileLogging.isEmpty());
    for (const Qt::CursorShape shape : shapesWhileLogging) QCOMPARE(shape, Qt::BusyCursor);
    QVERIFY(QApplication::overrideCursor() == nullptr);
  }

  void newestLinesStayInViewWithTheCaretBelowTheFirst() {
    Window window;
    window.showActive();
    const int lineCount = 12;  // more than the memo shows
    for (int i = 0; i < lineCount; ++i) window.command(QStringLiteral("click"), "Button1");
    QPlainTextEdit* memo = window.memo();
    QCOMPARE(window.log().size(), lineCount);
    QCOMPARE(memo->textCursor().blockNumber(), 1);
    QCOMPARE(memo->textCursor().positionInBlock(), 0);
    QCOMPARE(memo->verticalScrollBar()->value(), 0);
    QVERIFY(memo->verticalScrollBar()->maximum() > 0);

    // Older lines are reached by moving the caret down.
    memo->setFocus();
    QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
    QVERIFY(memo->verticalScrollBar()->value() > 0);
    QVERIFY(!memo->verticalScrollBar()->isVisible());
  }

  void longLinesWrap() {
    Window window;
    window.showActive();
    MemoLog log(*window.memo());
    log.insertFirstLine(std::string(200, 'w'));
    QCOMPARE(window.log(), QStringList{QString(200, u'w')});
    QVERIFY(window.memo()->document()->firstBlock().layout()->lineCount() > 1);
  }

  void browseReplacesThePathOnlyWhenConfirmed_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("name");
    QTest::newRow("speed button") << "click" << "SpeedButton1";
    QTest::newRow("menu item") << "menu" << "Open1";
  }
  void browseReplacesThePathOnlyWhenConfirmed() {
    QFETCH(QString, how);
    QFETCH(QString, name);
    const ScratchDir dir;
    Window window;
    window.showActive();
    const auto browse = [&] {
      if (how == u"menu") part<QAction>(window.form, qPrintable(name))->trigger();
      else QTest::mouseClick(part<QToolButton>(window.form, qPrintable(name)), Qt::LeftButton);
    };
    window.path()->setText(QStringLiteral("typed by hand.avi"));

    window.dialog.answer.reset();
    browse();
    QCOMPARE(window.dialog.calls, 1);
    QCOMPARE(window.path()->text(), QStringLiteral("typed by hand.avi"));

    const QString missing = QString::fromStdString((dir.path() / "not there.avi").string());
    window.dialog.answer = missing;
    browse();
    QCOMPARE(window.dialog.calls, 2);
    QCOMPARE(window.path()->text(), missing);
    QVERIFY(window.log().isEmpty());

    window.command(QStringLiteral("click"), "Button2");
    QCOMPARE(window.log(), QStringList{QStringLiteral(" File not found.")});
  }

  void droppedFileReplacesThePath_data() {
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("pathAfter");
    const QString file = QStringLiteral("/films/part 1.avi");
    QTest::newRow("one file") << QList<QUrl>{QUrl::fromLocalFile(file)} << true << file;
    QTest::newRow("several files: the first") << QList<QUrl>{QUrl::fromLocalFile(file), QUrl::fromLocalFile("/b.avi")}
                                              << true << file;
    QTest::newRow("a web address") << QList<QUrl>{QUrl(QStringLiteral("https://example.org/a.avi"))} << false
                                   << QStringLiteral("before");
    QTest::newRow("no address") << QList<QUrl>{} << false << QStringLiteral("before");
  }
  void droppedFileReplacesThePath() {
    QFETCH(QList<QUrl>, urls);
    QFETCH(bool, accepted);
    QFETCH(QString, pathAfter);
    Window window;
    window.path()->setText(QStringLiteral("before"));
    QVERIFY(!window.path()->acceptDrops());
    QVERIFY(!window.memo()->acceptDrops());
    QVERIFY(window.form.acceptDrops());

    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    enter.setAccepted(false);
    QApplication::sendEvent(&window.form, &enter);
    QCOMPARE(enter.isAccepted(), accepted);
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    drop.setAccepted(false);
    QApplication::sendEvent(&window.form, &drop);
    QCOMPARE(drop.isAccepted(), accepted);
    QCOMPARE(window.path()->text(), pathAfter);
    QVERIFY(window.log().isEmpty());
  }

  void exitClosesTheWindow() {
    Window window;
    window.showActive();
    part<QAction>(window.form, "Exit1")->trigger();
    QVERIFY(!window.form.isVisible());
  }
};

}  // namespace sembrik::test

QTEST_MAIN(sembrik::test::MainWindowTest)
#include "main_window_test.moc"
