#pragma once

#include <string>

#include "engine/io/io_error.h"
#include "engine/io/other_writer.h"

namespace sembrik {

// The run-time's code for a file that another program holds.
inline constexpr int kFileInUse = 32;

// Another program has the file open for writing, or waits to open it before anything changed:
// the operation stops with the file as it was. It travels as an I/O error, so every clean-up on
// the way runs; the front ends show its line instead of the error's text.
class FileInUse : public IoError {
public:
  explicit FileInUse(const OtherWriter& writer);
  // With its leading blank, as the message log shows lines.
  const std::string& line() const noexcept { return line_; }
  const char* what() const noexcept override { return line_.c_str(); }

private:
  std::string line_;
};

// The answer when the writer is known or not: " The file is being written by ...".
std::string FileInUseLine(const OtherWriter& writer);

}  // namespace sembrik
