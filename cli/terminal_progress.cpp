#include "cli/terminal_progress.h"

#include <cstdio>

namespace sembrik::cli {
namespace {

// Long paths keep their end, so that the line fits a narrow terminal and never wraps.
constexpr std::size_t kLongestLabel = 40;
constexpr std::string_view kWipeToEnd = "\x1b[K";

std::string shortLabel(std::string_view label) {
  if (label.size() <= kLongestLabel) return std::string(label);
  std::size_t from = label.size() - (kLongestLabel - 3);
  while (from < label.size() && (static_cast<unsigned char>(label[from]) & 0xC0) == 0x80) ++from;  // UTF-8 tail bytes
  return "..." + std::string(label.substr(from));
}

std::string duration(std::int64_t seconds) {
  char text[32];
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  }
  return text;
}

}  // namespace

std::string progressLine(std::string_view label, std::int64_t done, std::int64_t total,
                         std::chrono::steady_clock::duration elapsed) {
  const double seconds = std::chrono::duration<double>(elapsed).count();
  const double bytesPerSecond = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  const std::int64_t percent = total > 0 ? done * 100 / total : 100;
  const double secondsLeft = bytesPerSecond > 0 ? static_cast<double>(total - done) / bytesPerSecond : -1;
  const std::string left = secondsLeft >= 0 ? duration(static_cast<std::int64_t>(secondsLeft + 0.999)) : "-:--";
  char figures[96];
  std::snprintf(figures, sizeof figures, ": %3lld%%, %.1f MB/s, %s left", static_cast<long long>(percent),
                bytesPerSecond / 1e6, left.c_str());
  return shortLabel(label) + figures;
}

void TerminalProgress::startFile(std::string_view file) {
  wipe();
  label_ = file;
  start_ = Clock::now();
}

void TerminalProgress::walked(std::int64_t done, std::int64_t total) {
  if (done >= total) return wipe();  // the file's next message follows at once
  const Clock::duration elapsed = Clock::now() - start_;
  if (elapsed < kShowAfter) return;
  terminal_ << '\r' << progressLine(label_, done, total, elapsed) << kWipeToEnd << std::flush;
  showing_ = true;
}

void TerminalProgress::wipe() {
  if (!showing_) return;
  terminal_ << '\r' << kWipeToEnd << std::flush;
  showing_ = false;
}

}  // namespace sembrik::cli
