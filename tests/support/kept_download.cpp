#include "tests/support/kept_download.h"

#include <algorithm>
#include <utility>

#include "engine/avi/restore_record.h"
#include "engine/io/little_endian.h"

namespace sembrik::test {
namespace {

std::uint32_t fieldOf(const Bytes& download, std::int64_t offset) {
  std::uint8_t bytes[4] = {};
  for (std::int64_t i = 0; i < 4; ++i) {
    if (offset + i < std::ssize(download)) bytes[i] = download[static_cast<std::size_t>(offset + i)];
  }
  return static_cast<std::uint32_t>(loadFileInteger(bytes));
}

void put(Bytes& file, std::int64_t at, const Bytes& bytes) {
  std::copy(bytes.begin(), bytes.end(), file.begin() + at);
}

}  // namespace

Bytes keptDownload(const Bytes& download, std::int32_t moviBase, std::int64_t indexAt, std::vector<Stretch> hidden,
                   std::initializer_list<Entry> entries) {
  return keptDownload(download, moviBase, indexAt, std::move(hidden), idx1(entries));
}

Bytes keptDownload(const Bytes& download, std::int32_t moviBase, std::int64_t indexAt, std::vector<Stretch> hidden,
                   const Bytes& index) {
  Bytes file = download;
  file.resize(static_cast<std::size_t>(indexAt), 0);
  std::vector<RestoreRecord::Field> fields;
  for (const Stretch& stretch : hidden) {
    fields.push_back({stretch.start, fieldOf(download, stretch.start)});
    fields.push_back({stretch.start + 4, fieldOf(download, stretch.start + 4)});
    put(file, stretch.start, join({text("JUNK"), le32(static_cast<std::int32_t>(stretch.end - stretch.start - 8))}));
  }
  fields.push_back({moviBase - 4, fieldOf(download, moviBase - 4)});
  put(file, moviBase - 4, le32(static_cast<std::int32_t>(indexAt - moviBase)));
  const Bytes record = EncodeRestoreRecordV2(indexAt, std::ssize(download), fields);
  return join({file, index, Bytes(record.begin(), record.end())});
}

Bytes indexAtDownloadEnd(const Bytes& download, std::int32_t moviBase, const Bytes& index) {
  Bytes file = download;
  const auto indexAt = std::ssize(download);
  put(file, moviBase - 4, le32(static_cast<std::int32_t>(indexAt - moviBase)));
  return join({file, index, EncodeRestoreRecord(indexAt, {{moviBase - 4, fieldOf(download, moviBase - 4)}})});
}

}  // namespace sembrik::test
