#pragma once

#include <memory>

#include "engine/avi/walk/movie_scan.h"
#include "engine/io/file_slot.h"

namespace sembrik {

// Gathers index entries and writes them to the temporary index file in large blocks: the file
// system takes one at about the cost of a small one, and keeps the file in fewer, larger pages,
// which the copy behind the walk reads and the erase at the end lets go of.
class IndexEntryWriter final : public IndexEntrySink {
public:
  static constexpr std::int64_t kBlockSize = std::int64_t{256} << 10;

  explicit IndexEntryWriter(FileSlot& indexFile)
      : indexFile_(indexFile), block_(std::make_unique_for_overwrite<std::uint8_t[]>(kBlockSize)) {}

  void add(const IndexEntry& entry) override;
  void flush();

private:
  FileSlot& indexFile_;
  std::unique_ptr<std::uint8_t[]> block_;
  std::int64_t used_ = 0;
};

}  // namespace sembrik
