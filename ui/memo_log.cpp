#include "ui/memo_log.h"

#include <QPlainTextEdit>
#include <QTextCursor>

namespace sembrik {

void MemoLog::insertFirstLine(std::string_view line) {
  QTextCursor cursor(memo_.document());
  cursor.movePosition(QTextCursor::Start);
  cursor.insertText(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())) + u'\n');
  memo_.setTextCursor(cursor);
  memo_.ensureCursorVisible();
}

}  // namespace sembrik
