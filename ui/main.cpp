#include <cstdio>
#include <optional>

#include <QApplication>
#include <QFile>
#include <QTimer>

#include "sembrik/version.h"
#include "ui/program.h"
#include "ui/start_arguments.h"

namespace {

// The BSD convention for a command used wrongly, as the command line has it too.
constexpr int kUsageStatus = 64;

// The program's arguments before Qt takes its own options out of them.
QStringList rawArguments(int argc, char* argv[]) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
  return arguments;
}

void print(std::FILE* stream, const QString& text) { std::fputs(text.toLocal8Bit().constData(), stream); }

// Help, the version and usage errors are answered without a window: the exit status; nothing
// when the window is to start.
std::optional<int> answerWithoutWindow(const sembrik::StartArguments& start) {
  using Action = sembrik::StartArguments::Action;
  switch (start.action) {
    case Action::Help:
      print(stdout, sembrik::startUsageText() + u'\n' + sembrik::startHelpText());
      return 0;
    case Action::Version:
      std::printf("sembrik %s\n", sembrik::kVersion);
      return 0;
    case Action::UsageError:
      print(stderr, QStringLiteral("sembrik: ") + start.problem + u'\n' + sembrik::startUsageText() +
                        QStringLiteral("Try 'sembrik --help' for more.\n"));
      return kUsageStatus;
    case Action::Run:
      break;
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char* argv[]) {
  // --help and --version work without a display; an unknown option may still be one of Qt's.
  const sembrik::StartArguments early = sembrik::parseStartArguments(rawArguments(argc, argv));
  if (early.action != sembrik::StartArguments::Action::UsageError) {
    if (const std::optional<int> status = answerWithoutWindow(early)) return *status;
  }

  QApplication application(argc, argv);
  const sembrik::StartArguments start = sembrik::parseStartArguments(QApplication::arguments().mid(1));
  if (const std::optional<int> status = answerWithoutWindow(start)) return *status;
  sembrik::initialiseApplication();
  sembrik::Program program(QApplication::applicationFilePath(), start.file);
  if (start.printPath) {
    QTimer::singleShot(0, &application, [&program] {
      std::printf("%s\n", QFile::encodeName(program.mainWindow().path()).constData());
      QApplication::quit();
    });
  }
  return program.run();
}
