#pragma once

#include <vector>

#include "engine/avi/restore/restore_record.h"
#include "engine/io/file_system.h"

namespace sembrik {

// A file with a restore record seen as the strip would give it back: the originals in place of
// the fields, and nothing behind the download's end. For a look that changes nothing, as a
// rebuild first puts the download back and then walks that. Writes are refused. Mapped, where the
// file system allows it, the pages that hold fields are shown as copies with the originals.
class RestoredDownloadView final : public FileSystem {
public:
  RestoredDownloadView(FileSystem& files, const RestoreRecord& record);

  int openExisting(const std::string& path, Access access, int& handle, FileKind& kind) override;
  int create(const std::string& path, int& handle) override;
  int seek(int handle, std::int64_t position) override;
  int read(int handle, std::int64_t position, void* data, std::size_t count, std::size_t& done) override;
  int write(int handle, std::int64_t position, const void* data, std::size_t count, std::size_t& done) override;
  int truncate(int handle, std::int64_t length) override;
  int size(int handle, std::int64_t& length) override;
  int findData(int handle, std::int64_t from, std::int64_t& start, std::int64_t& end) override;
  int close(int handle) override;
  int erase(const std::string& path) override;
  int checkWritable(const std::string& path) override;
  ReadWay readWay() override { return files_.readWay(); }
  int map(int handle, std::int64_t position, std::size_t length, const std::uint8_t*& address, bool& inMemory) override;
  void unmap(const std::uint8_t* address, std::size_t length) override { files_.unmap(address, length); }

private:
  static constexpr std::int64_t kFieldLength = 4;
  // The pages a mapping shows the originals in; where the system refuses the overlay of one, the
  // view is read by blocks.
  static constexpr std::int64_t kPageSize = kSmallestPageSize;

  // The first field with a byte at position or behind it.
  std::vector<RestoreRecord::Field>::const_iterator firstFieldReaching(std::int64_t position) const;

  FileSystem& files_;
  std::vector<RestoreRecord::Field> fields_;  // by offset
  std::int64_t end_;
};

}  // namespace sembrik
