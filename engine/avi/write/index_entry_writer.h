#pragma once

#include <memory>

#include "engine/avi/walk/movie_scan.h"
#include "engine/avi/write/copy_block.h"
#include "engine/io/file_slot.h"

namespace sembrik {

// Gathers index entries and writes them to the temporary index file in copy-sized blocks.
class IndexEntryWriter final : public IndexEntrySink {
public:
  explicit IndexEntryWriter(FileSlot& indexFile)
      : indexFile_(indexFile), block_(std::make_unique_for_overwrite<std::uint8_t[]>(kCopyBlockSize)) {}

  void add(const IndexEntry& entry) override;
  void flush();

private:
  FileSlot& indexFile_;
  std::unique_ptr<std::uint8_t[]> block_;
  std::int64_t used_ = 0;
};

}  // namespace sembrik
