#pragma once

#include <QString>
#include <QStringList>

namespace sembrik {

// What the window's command line asks for: `sembrik [FILE]` starts the window with FILE in the
// path field (how a file manager's "Open with" passes a movie), --help and --version answer
// and end, and --print-path starts as usual, writes the path field's text to standard output
// once the window is up and quits, so a script can check an installed program's start-up.
struct StartArguments {
  enum class Action { Run, Help, Version, UsageError };

  Action action = Action::Run;
  QString file;  // empty: the path field starts empty
  bool printPath = false;
  QString problem;  // for UsageError
};

// Reads the arguments after the program's name, once Qt has taken its own options out.
StartArguments parseStartArguments(const QStringList& arguments);

QString startUsageText();
QString startHelpText();

}  // namespace sembrik
