#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "engine/io/file_slot.h"
#include "engine/progress_sink.h"

namespace sembrik {

// An 8-character short string with a length: the signature, or a four-character code.
struct TagText {
  std::array<char, 8> chars{};
  std::uint8_t length = 0;

  std::string_view view() const { return {chars.data(), length}; }
  bool is(std::string_view text) const { return view() == text; }
};

inline constexpr std::int32_t kCopyBlockSize = 32768;

// The engine's working state. One lives as long as the window (or the command line run)
// that owns it; each step sets the fields it uses before reading them.
struct TIndexWork {
  explicit TIndexWork(FileSystem& files = systemFileSystem());

  FileSystem& Files;
  FileSlot SourceFile;
  FileSlot IndexFile;
  std::int32_t EntryCount = 0;
  std::int32_t NextPos = 0;
  std::int32_t Value32 = 0;
  std::int32_t ChunkPos = 0;
  std::int32_t MoviBase = 0;
  std::int32_t MoviSize = 0;
  TagText Tag;
  std::int32_t Transferred = 0;
  std::array<std::uint8_t, kCopyBlockSize> CopyBuffer{};
  ProgressSink* Progress = nullptr;  // the front end's progress display, or none
};

}  // namespace sembrik
