#pragma once

#include <string>
#include <vector>

#include "engine/message_log.h"

namespace sembrik::test {

// The message log as a list, newest line first, as the window shows it.
class RecordingLog final : public MessageLog {
public:
  void insertFirstLine(std::string_view line) override { lines.insert(lines.begin(), std::string(line)); }
  std::vector<std::string> lines;
};

}  // namespace sembrik::test
