#pragma once

#include <exception>
#include <string>

namespace sembrik {

// Codes of the run-time's own: a read that found too few bytes, a write that wrote too few.
inline constexpr int kReadPastEnd = 100;
inline constexpr int kDiskFull = 101;

// A file operation that failed once the file was open. It stops the operation at once;
// each front end catches it in one place and shows errorBoxText(code()).
class IoError : public std::exception {
public:
  explicit IoError(int code);
  int code() const noexcept { return code_; }
  const char* what() const noexcept override { return text_.c_str(); }

private:
  int code_;
  std::string text_;
};

// The run-time's text for a code (UTF-8), without the closing period.
std::string ioErrorText(int code);

// The text as the error box shows it: a period is added when the text ends in a
// character above "." (a letter or a digit, not ".", ",", "-", "!" or ")").
std::string errorBoxText(int code);

// The system's own words for its error number, without a closing period.
std::string systemErrorText(int systemError);

// The run-time's code for a system error number, where the two mean the same.
int runtimeCodeForErrno(int systemError);

}  // namespace sembrik
