#include "cli/prefixed_log.h"

namespace sembrik::cli {

void PrefixedLog::insertFirstLine(std::string_view line) {
  // Flushed line by line, so that a run over many files shows its progress.
  out_ << file_ << ':' << line << std::endl;
  lastLine_ = line;
}

}  // namespace sembrik::cli
