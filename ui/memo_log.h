#pragma once

#include "engine/index_engine.h"

class QPlainTextEdit;

namespace sembrik {

// The engine's message log shown in a memo: each line goes in on top, the caret ends just
// below it, and the view follows the caret so the newest lines are in sight.
class MemoLog final : public MessageLog {
public:
  explicit MemoLog(QPlainTextEdit& memo) : memo_(memo) {}
  void insertFirstLine(std::string_view line) override;

private:
  QPlainTextEdit& memo_;
};

}  // namespace sembrik
