#include "engine/avi/index_entry_writer.h"

#include <algorithm>

#include "engine/io/little_endian.h"

namespace sembrik {

void IndexEntryWriter::add(const IndexEntry& entry) {
  std::uint8_t* const bytes = block_.get() + used_;
  std::copy(entry.id.begin(), entry.id.end(), bytes);
  storeFileInteger(bytes + 4, static_cast<std::int32_t>(entry.flags));
  storeFileInteger(bytes + 8, entry.offset);
  storeFileInteger(bytes + 12, entry.size);
  used_ += kIndexEntrySize;
  if (used_ + kIndexEntrySize > kCopyBlockSize) flush();
}

void IndexEntryWriter::flush() {
  if (used_ == 0) return;
  indexFile_.write(block_.get(), used_);
  used_ = 0;
}

}  // namespace sembrik
