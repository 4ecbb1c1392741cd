#include "tests/support/kept_download.h"

#include <algorithm>
#include <utility>

#include "engine/avi/restore/restore_record.h"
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

// A form that ends before the file's end, record included, is closed there; its size is
// recorded last. recordLength gives the record's length for a number of fields.
template <typename RecordLength>
void closeForm(Bytes& file, const Bytes& download, std::int64_t indexEnd, std::vector<RestoreRecord::Field>& fields,
               RecordLength recordLength) {
  const std::uint32_t formSize = fieldOf(download, 4);
  if (8 + std::int64_t{formSize} >= indexEnd + recordLength(std::ssize(fields))) return;
  fields.push_back({4, formSize});
  put(file, 4, le32(static_cast<std::int32_t>(indexEnd + recordLength(std::ssize(fields)) - 8)));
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
  closeForm(file, download, indexAt + std::ssize(index), fields,
            [](std::int64_t count) { return std::ssize(EncodeRestoreRecordV2(0, 0, std::vector<RestoreRecord::Field>(count))); });
  const Bytes record = EncodeRestoreRecordV2(indexAt, std::ssize(download), fields);
  return join({file, index, Bytes(record.begin(), record.end())});
}

Bytes indexAtDownloadEnd(const Bytes& download, std::int32_t moviBase, const Bytes& index) {
  Bytes file = download;
  const auto indexAt = std::ssize(download);
  put(file, moviBase - 4, le32(static_cast<std::int32_t>(indexAt - moviBase)));
  std::vector<RestoreRecord::Field> fields = {{moviBase - 4, fieldOf(download, moviBase - 4)}};
  closeForm(file, download, indexAt + std::ssize(index), fields,
            [](std::int64_t count) { return std::ssize(EncodeRestoreRecord(0, std::vector<RestoreRecord::Field>(count))); });
  return join({file, index, EncodeRestoreRecord(indexAt, fields)});
}

}  // namespace sembrik::test
