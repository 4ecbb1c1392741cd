#pragma once

// Stand-ins for the error box and the open-file dialog, and look-ups of the windows' parts by
// their component names.

#include <optional>

#include <QPlainTextEdit>
#include <QStringList>
#include <QTest>

#include "ui/application_errors.h"
#include "ui/open_dialog.h"

namespace sembrik::test {

// The memo's lines, newest first, without the empty line behind the last line break.
inline QStringList logLines(const QPlainTextEdit& memo) {
  QStringList lines = memo.toPlainText().split(u'\n');
  if (!lines.isEmpty() && lines.constLast().isEmpty()) lines.removeLast();
  return lines;
}

struct ShownError {
  QString caption;
  QString text;
  QStringList logAtThatMoment;
};

// Records every error box instead of showing it, with the log as it stood then.
class RecordingPresenter final : public ErrorPresenter {
public:
  void showError(const QString& caption, const QString& text) override {
    shown.push_back({caption, text, memo != nullptr ? logLines(*memo) : QStringList()});
  }
  QPlainTextEdit* memo = nullptr;
  std::vector<ShownError> shown;
};

// Answers the browse command as a user would: confirms the prepared path or cancels.
class ScriptedDialog final : public OpenDialog {
public:
  std::optional<QString> execute(QWidget*) override {
    ++calls;
    return answer;
  }
  std::optional<QString> answer;
  int calls = 0;
};

// The named part of a window; fails the test at once when it is missing.
template <typename Part>
Part* part(const QObject& window, const char* name) {
  Part* found = window.findChild<Part*>(QString::fromLatin1(name));
  if (found == nullptr) qFatal("%s has no part named %s", qPrintable(window.objectName()), name);
  return found;
}

}  // namespace sembrik::test
