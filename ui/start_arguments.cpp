#include "ui/start_arguments.h"

namespace sembrik {
namespace {

StartArguments only(StartArguments::Action action) {
  StartArguments start;
  start.action = action;
  return start;
}

StartArguments usageError(const QString& problem) {
  StartArguments start = only(StartArguments::Action::UsageError);
  start.problem = problem;
  return start;
}

bool isOption(const QString& argument) { return argument.size() > 1 && argument.startsWith(u'-'); }

}  // namespace

StartArguments parseStartArguments(const QStringList& arguments) {
  StartArguments start;
  bool optionsEnded = false;
  bool fileSeen = false;
  for (const QString& argument : arguments) {
    if (!optionsEnded && argument == u"--") {
      optionsEnded = true;
    } else if (!optionsEnded && isOption(argument)) {
      if (argument == u"--help" || argument == u"-h") return only(StartArguments::Action::Help);
      if (argument == u"--version" || argument == u"-V") return only(StartArguments::Action::Version);
      if (argument != u"--print-path") return usageError(QStringLiteral("unknown option '%1'").arg(argument));
      start.printPath = true;
    } else if (fileSeen) {
      return usageError(QStringLiteral("more than one file given"));
    } else {
      start.file = argument;
      fileSeen = true;
    }
  }
  return start;
}

QString startUsageText() {
  return QStringLiteral("Usage: sembrik [--print-path] [FILE]\n"
                        "       sembrik --help | --version\n");
}

QString startHelpText() {
  return QStringLiteral(
      "Opens the window that repairs partially downloaded AVI files; FILE, when given, is put\n"
      "into the path field, ready for a rebuild or a strip.\n"
      "\n"
      "Options:\n"
      "  -h, --help     show this help\n"
      "  -V, --version  show the version\n"
      "  --print-path   start, write the path field's text to standard output, and quit\n"
      "  --             end of options; a file name may then begin with '-'\n");
}

}  // namespace sembrik
