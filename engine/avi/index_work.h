#pragma once

#include <array>
#include <cstdint>

#include "engine/avi/write/copy_block.h"
#include "engine/io/file_slot.h"
#include "engine/progress_sink.h"

namespace sembrik {

// The engine's working state. One lives as long as the window (or the command line run)
// that owns it; each step sets the fields it uses before reading them.
struct TIndexWork {
  explicit TIndexWork(FileSystem& files = systemFileSystem());

  FileSystem& Files;
  FileSlot SourceFile;
  FileSlot IndexFile;
  std::int32_t EntryCount = 0;  // the entries the last walk handed on
  std::int32_t MoviBase = 0;
  std::int32_t MoviSize = 0;         // the movie list's size field as found
  std::int32_t RebuiltMoviSize = 0;  // its size after the last rebuild: the new one, or as found where none was set
  std::array<std::uint8_t, kCopyBlockSize> CopyBuffer{};
  ProgressSink* Progress = nullptr;  // the front end's progress display, or none
};

}  // namespace sembrik
