#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/io/file_slot.h"

namespace sembrik {

// What a rebuild that changed header fields leaves in a JUNK chunk directly behind its new index,
// which players skip: the original bytes of every field it changed, so that a strip can give
// the downloaded file back byte for byte.
struct RestoreRecord {
  struct Field {
    std::int64_t offset = 0;
    std::uint32_t original = 0;

    bool operator==(const Field&) const = default;
  };

  std::int64_t indexPosition = 0;  // of the idx1 chunk it stands behind
  std::int64_t position = 0;       // of its own JUNK chunk, the file's last bytes
  std::vector<Field> fields;       // the movie list's size field first, then the header fields

  std::optional<std::uint32_t> originalAt(std::int64_t offset) const;
};

// The record's bytes, JUNK header included: the fields, the index position, their count,
// a CRC-32 of all that and a signature, so that it is found from the end of the file.
std::vector<std::uint8_t> EncodeRestoreRecord(std::int64_t indexPosition, const std::vector<RestoreRecord::Field>& fields);

// While a rebuild writes, the idx1 header claims more than the file will hold, so that what stands
// behind it is one incomplete chunk to any walk: its size then reaches 2 bytes past the record.
std::uint32_t PlaceholderIndexSize(std::int64_t indexLength, std::int64_t recordLength);

// The record at the end of the file, when it checks out: signature, checksum, an idx1 chunk
// that ends where the record begins (or its placeholder header), the movie list's size field
// first and every other field in front of the movie list. Nothing otherwise.
std::optional<RestoreRecord> FindRestoreRecord(FileSlot& file, std::int32_t moviBase);

// Writes every original value back, the movie list's size field last.
void RestoreOriginals(FileSlot& file, const RestoreRecord& record);

}  // namespace sembrik
