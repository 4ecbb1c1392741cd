#include <functional>

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "engine/io/io_error.h"
#include "tests/support/scratch_dir.h"
#include "tests/ui/window_doubles.h"
#include "ui/message_box_presenter.h"
#include "ui/program.h"

namespace sembrik::test {
namespace {

// Runs the check on the modal window once it is up; closes it if the check left it open (a
// failed check), so the blocking call always returns.
void whenModal(std::function<void(QWidget&)> check) {
  QTimer::singleShot(0, [check = std::move(check)] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) qFatal("no modal window came up");
    check(*modal);
    if (modal->isVisible()) modal->close();
  });
}

QString native(const std::filesystem::path& path) { return QDir::toNativeSeparators(QString::fromStdString(path.string())); }

}  // namespace

class ApplicationTest : public QObject {
  Q_OBJECT

private slots:
  void titleIsTheExecutableNameCutAndLowered_data() {
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("title");
    QTest::newRow("plain") << "/usr/bin/sembrik" << "sembrik";
    QTest::newRow("upper case kept only first") << "/opt/SEMBRIK.EXE" << "Sembrik";
    QTest::newRow("cut before the first dot") << "/home/a.b/My.Tool.v2" << "My";
    QTest::newRow("no folder") << "ReBuild" << "Rebuild";
    QTest::newRow("starts with a dot") << "/x/.hidden" << "";
    QTest::newRow("Czech letters") << "/x/ŘEZ.exe" << "Řez";
  }
  void titleIsTheExecutableNameCutAndLowered() {
    QFETCH(QString, executable);
    QFETCH(QString, title);
    QCOMPARE(applicationTitle(executable), title);
  }

  void onlyIoErrorsReachTheErrorBoxWithTheBoxText() {
    RecordingPresenter presenter;
    ApplicationErrors errors(QStringLiteral("Sembrik"), presenter);
    int ran = 0;
    errors.run([&] { ++ran; });
    QVERIFY(presenter.shown.empty());
    for (const int code : {kReadPastEnd, 5, 1784}) {
      errors.run([&] {
        ++ran;
        throw IoError(code);
      });
    }
    QCOMPARE(ran, 4);
    QCOMPARE(presenter.shown.size(), 3u);
    QCOMPARE(presenter.shown[0].text, QStringLiteral("Číst za koncem souboru."));
    QCOMPARE(presenter.shown[1].text, QStringLiteral("Přístup do souboru popíral."));
    QCOMPARE(presenter.shown[2].text, QStringLiteral("I/O chyba 1784."));
    for (const ShownError& shown : presenter.shown) QCOMPARE(shown.caption, QStringLiteral("Sembrik"));
  }

  void errorBoxIsApplicationModalWithAnErrorIconAndOk() {
    bool checked = false;
    whenModal([&](QWidget& modal) {
      auto* box = qobject_cast<QMessageBox*>(&modal);
      QVERIFY(box != nullptr);
      QCOMPARE(box->windowTitle(), QStringLiteral("sembrik"));
      QCOMPARE(box->text(), QStringLiteral("Disk plný."));
      QCOMPARE(box->icon(), QMessageBox::Critical);
      QCOMPARE(box->standardButtons(), QMessageBox::Ok);
      QCOMPARE(box->windowModality(), Qt::ApplicationModal);
      QVERIFY(box->parentWidget() == nullptr);
      checked = true;
      box->button(QMessageBox::Ok)->click();
    });
    MessageBoxPresenter().showError(QStringLiteral("sembrik"), QStringLiteral("Disk plný."));
    QVERIFY(checked);
  }

  // The real dialog: a name that does not exist is accepted, the chosen file's folder becomes
  // the current directory, the next opening starts at that file, and cancel changes nothing.
  void openDialogRemembersTheLastChoiceAndMovesTheCurrentDirectory() {
    const ScratchDir dir;
    std::filesystem::create_directory(dir.path() / "films");
    const QString chosen = native(dir.path() / "films" / "not yet there.avi");
    FileOpenDialog dialog;

    whenModal([&](QWidget& modal) {
      auto* files = qobject_cast<QFileDialog*>(&modal);
      QVERIFY(files != nullptr);
      QCOMPARE(files->fileMode(), QFileDialog::AnyFile);
      QCOMPARE(files->acceptMode(), QFileDialog::AcceptOpen);
      QCOMPARE(files->directory().absolutePath(), QDir::currentPath());
      const QRect area = files->screen()->availableGeometry();
      const QRect placed = files->frameGeometry();
      QVERIFY(qAbs(placed.center().x() - area.center().x()) <= 1);
      QCOMPARE(placed.top() - area.top(), (area.height() - placed.height()) / 3);
      files->reject();
    });
    QVERIFY(!dialog.execute(nullptr).has_value());
    QCOMPARE(QDir::currentPath(), native(dir.path()));

    whenModal([&](QWidget& modal) {
      auto* files = qobject_cast<QFileDialog*>(&modal);
      files->selectFile(chosen);
      static_cast<QDialog*>(files)->accept();  // the dialog's own checks of the name run
    });
    QCOMPARE(dialog.execute(nullptr), std::optional<QString>(chosen));
    QCOMPARE(QDir::currentPath(), native(dir.path() / "films"));

    QDir::setCurrent(native(dir.path()));
    QString offered;
    whenModal([&](QWidget& modal) {
      auto* files = qobject_cast<QFileDialog*>(&modal);
      offered = QDir::toNativeSeparators(files->selectedFiles().value(0));
      files->reject();
    });
    QVERIFY(!dialog.execute(nullptr).has_value());
    QCOMPARE(offered, chosen);
    QCOMPARE(QDir::currentPath(), native(dir.path()));
  }

  // Start-up shows the main window with the About window hidden; Exit ends the event loop
  // even while the About window is shown.
  void startUpAndExit() {
    Program program(QStringLiteral("/usr/bin/sembrik"));
    QVERIFY(!program.mainWindow().isVisible());
    QVERIFY(!program.aboutWindow().isVisible());
    bool shownAtStart = false;
    bool aboutHiddenAtStart = false;
    QTimer::singleShot(0, [&] {
      shownAtStart = program.mainWindow().isVisible();
      aboutHiddenAtStart = !program.aboutWindow().isVisible();
      part<QAction>(program.mainWindow(), "About1")->trigger();
      part<QAction>(program.mainWindow(), "Exit1")->trigger();
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QApplication::exit(99); });
    watchdog.start(10000);
    QCOMPARE(program.run(), 0);
    QVERIFY(shownAtStart);
    QVERIFY(aboutHiddenAtStart);
    QVERIFY(!program.mainWindow().isVisible());
  }

  // "Open with" starts the program with the movie: its path stands in the path field once the
  // window is up, and nothing is done to the file or logged until a button is pressed.
  void startFileGoesIntoThePathFieldAndNothingElse_data() {
    QTest::addColumn<bool>("withFile");
    QTest::newRow("with a file") << true;
    QTest::newRow("without") << false;
  }
  void startFileGoesIntoThePathFieldAndNothingElse() {
    QFETCH(bool, withFile);
    const ScratchDir dir;
    std::filesystem::create_directory(dir.path() / "Stažené");
    const Bytes partialDownload = join({riffAvi(join({headerList(), list("movi", chunk("00dc", raw({9, 1, 2})))})),
                                        chunkHeader("00dc", 40), raw({1, 2})});
    const std::string movie = dir.write("Stažené/můj film.avi", partialDownload);
    const QString startFile = withFile ? QString::fromStdString(movie) : QString();

    Program program(QStringLiteral("/usr/bin/sembrik"), startFile);
    QString shownPath = QStringLiteral("(not shown)");
    QStringList shownLog;
    QTimer::singleShot(0, [&] {
      if (program.mainWindow().isVisible()) shownPath = part<QLineEdit>(program.mainWindow(), "MaskEdit1")->text();
      shownLog = logLines(*part<QPlainTextEdit>(program.mainWindow(), "Memo1"));
      part<QAction>(program.mainWindow(), "Exit1")->trigger();
    });
    QCOMPARE(program.run(), 0);
    QCOMPARE(shownPath, startFile);
    QCOMPARE(shownLog, QStringList());
    QVERIFY(readFile(movie) == partialDownload);
    QCOMPARE(dir.names(), std::vector<std::string>{"Stažené"});
  }
};

}  // namespace sembrik::test

QTEST_MAIN(sembrik::test::ApplicationTest)
#include "application_test.moc"
