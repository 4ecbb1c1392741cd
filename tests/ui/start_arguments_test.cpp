#include <QTest>

#include "ui/start_arguments.h"

namespace sembrik::test {

using Action = StartArguments::Action;

class StartArgumentsTest : public QObject {
  Q_OBJECT

private slots:
  void argumentsAreRead_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("printPath");
    QTest::newRow("nothing") << QStringList{} << Action::Run << QString() << false;
    QTest::newRow("a file, as given") << QStringList{"/home/eva/Stažené/můj film.avi"} << Action::Run
                                      << "/home/eva/Stažené/můj film.avi" << false;
    QTest::newRow("relative file") << QStringList{"film.avi"} << Action::Run << "film.avi" << false;
    QTest::newRow("print path before") << QStringList{"--print-path", "a.avi"} << Action::Run << "a.avi" << true;
    QTest::newRow("print path after") << QStringList{"a.avi", "--print-path"} << Action::Run << "a.avi" << true;
    QTest::newRow("print path alone") << QStringList{"--print-path"} << Action::Run << QString() << true;
    QTest::newRow("dash-named file after --") << QStringList{"--", "-x.avi"} << Action::Run << "-x.avi" << false;
    QTest::newRow("option after -- is a file") << QStringList{"--", "--help"} << Action::Run << "--help" << false;
    QTest::newRow("lone dash is a file") << QStringList{"-"} << Action::Run << "-" << false;
    QTest::newRow("help") << QStringList{"a.avi", "--help"} << Action::Help << QString() << false;
    QTest::newRow("-h") << QStringList{"-h"} << Action::Help << QString() << false;
    QTest::newRow("version") << QStringList{"--version"} << Action::Version << QString() << false;
    QTest::newRow("-V") << QStringList{"-V", "a.avi"} << Action::Version << QString() << false;
    QTest::newRow("two files") << QStringList{"a.avi", "b.avi"} << Action::UsageError << QString() << false;
    QTest::newRow("unknown option") << QStringList{"--open", "a.avi"} << Action::UsageError << QString() << false;
  }
  void argumentsAreRead() {
    QFETCH(QStringList, arguments);
    QFETCH(Action, action);
    QFETCH(QString, file);
    QFETCH(bool, printPath);
    const StartArguments start = parseStartArguments(arguments);
    QCOMPARE(start.action, action);
    QCOMPARE(start.file, file);
    QCOMPARE(start.printPath, printPath);
    QCOMPARE(start.problem.isEmpty(), action != Action::UsageError);
  }

  void usageErrorsSayWhatWasWrong() {
    QCOMPARE(parseStartArguments({"--open"}).problem, QStringLiteral("unknown option '--open'"));
    QCOMPARE(parseStartArguments({"a.avi", "b.avi"}).problem, QStringLiteral("more than one file given"));
  }
};

}  // namespace sembrik::test

QTEST_MAIN(sembrik::test::StartArgumentsTest)
#include "start_arguments_test.moc"
