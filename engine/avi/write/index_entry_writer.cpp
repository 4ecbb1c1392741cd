#include "engine/avi/write/index_entry_writer.h"

namespace sembrik {

void IndexEntryWriter::add(const IndexEntry& entry) {
  encodeIndexEntry(entry, block_.get() + used_);
  used_ += kIndexEntrySize;
  if (used_ + kIndexEntrySize > kBlockSize) flush();
}

void IndexEntryWriter::flush() {
  if (used_ == 0) return;
  indexFile_.write(block_.get(), used_);
  used_ = 0;
}

}  // namespace sembrik
