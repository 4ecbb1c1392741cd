#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "engine/index_engine.h"

namespace sembrik::cli {

// The message log on a terminal: each line as it is written, after the file argument and a colon.
class PrefixedLog final : public MessageLog {
public:
  PrefixedLog(std::string_view file, std::ostream& out) : file_(file), out_(out) {}

  void insertFirstLine(std::string_view line) override;
  bool endedDone() const { return lastLine_ == messages::kDone; }

private:
  std::string_view file_;
  std::ostream& out_;
  std::string lastLine_;
};

}  // namespace sembrik::cli
