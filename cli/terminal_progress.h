#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "engine/index_engine.h"

namespace sembrik::cli {

// One line on a terminal for a file that takes longer than about a second: percent walked,
// speed and time left, redrawn in place and wiped before the file's next message.
class TerminalProgress final : public ProgressSink {
public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kShowAfter{1000};

  explicit TerminalProgress(std::ostream& terminal) : terminal_(terminal) {}

  void startFile(std::string_view file);
  void walked(std::int64_t done, std::int64_t total) override;
  // Wipes the line, if it shows.
  void wipe();

private:
  std::ostream& terminal_;
  std::string label_;
  Clock::time_point start_;
  bool showing_ = false;
};

// The line itself, for `done` of `total` bytes walked in `elapsed`.
std::string progressLine(std::string_view label, std::int64_t done, std::int64_t total,
                         std::chrono::steady_clock::duration elapsed);

}  // namespace sembrik::cli
