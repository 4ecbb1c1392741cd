#pragma once

#include <cstdint>
#include <string>

#include "bench/riff_bytes.h"

namespace sembrik::bench {

// Writes a new file from its start on through one large buffer, keeping only the bytes in front
// of a limit: a download stopped there, written in large blocks whatever the chunks' sizes.
class FrontWriter {
public:
  static constexpr std::int64_t kNoLimit = INT64_MAX;

  FrontWriter(const std::string& path, std::int64_t limit);
  FrontWriter(const FrontWriter&) = delete;
  FrontWriter& operator=(const FrontWriter&) = delete;
  ~FrontWriter();

  void append(const std::uint8_t* data, std::size_t count);
  void append(const Bytes& bytes) { append(bytes.data(), bytes.size()); }
  // Bytes that are never zero, so that the file is dense and reading it costs what real data costs.
  void appendFiller(std::int64_t count);
  std::int64_t position() const { return position_; }
  bool pastLimit() const { return position_ >= limit_; }
  // Writes what is left in front of the limit; the file then ends at the limit or where the
  // appended bytes end, whichever comes first.
  void finish();

private:
  void flush();

  int fd_;
  std::int64_t limit_;
  std::int64_t position_ = 0;  // behind the last appended byte
  std::int64_t flushed_ = 0;   // where the buffer's first byte goes
  Bytes buffer_;
};

}  // namespace sembrik::bench
