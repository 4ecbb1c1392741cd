#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/io/file_slot.h"

namespace sembrik {

// What a rebuild leaves in a JUNK chunk directly behind its new index, which players skip: the
// original bytes of every field it wrote into the download, so that a strip can give the
// downloaded file back byte for byte.
//
// Version 1 stands behind an index written where the download ended; it holds the movie list's
// size field and the header counts. Version 2 stands behind an index written behind the whole
// download, whose end it names; it also holds the JUNK headers that hide what was not indexed.
struct RestoreRecord {
  struct Field {
    std::int64_t offset = 0;
    std::uint32_t original = 0;

    bool operator==(const Field&) const = default;
  };

  int version = 1;
  std::int64_t indexPosition = 0;  // of the index chunk it stands behind: idx1, or an AVI 2.0 file's last ix##
  std::int64_t position = 0;       // of its own JUNK chunk, the file's last bytes
  std::int64_t downloadEnd = 0;    // the download's size: where a strip cuts
  std::vector<Field> fields;       // version 1: the movie list's size field first, then the header fields
                                   // and the RIFF form's size
};

// The record's bytes, JUNK header included: the fields, the index position, their count,
// a CRC-32 of all that and a signature, so that it is found from the end of the file.
std::vector<std::uint8_t> EncodeRestoreRecord(std::int64_t indexPosition, const std::vector<RestoreRecord::Field>& fields);

// The same for version 2, which also names the download's end and takes fields anywhere in front
// of the index.
std::vector<std::uint8_t> EncodeRestoreRecordV2(std::int64_t indexPosition, std::int64_t downloadEnd,
                                                const std::vector<RestoreRecord::Field>& fields);

// The record's length, JUNK header included, for this many fields.
std::int64_t RestoreRecordLength(std::int64_t fieldCount);
std::int64_t RestoreRecordLengthV2(std::int64_t fieldCount);

// While a rebuild writes, the idx1 header claims more than the file will hold, so that what stands
// behind it is one incomplete chunk to any walk: its size then reaches 2 bytes past the record.
std::uint32_t PlaceholderIndexSize(std::int64_t indexLength, std::int64_t recordLength);

// The record at the end of the file, when it checks out: signature, checksum, an index chunk
// that ends where the record begins (or its placeholder header), and fields where the rebuild
// writes them. Nothing otherwise.
std::optional<RestoreRecord> FindRestoreRecord(FileSlot& file, std::int32_t moviBase);

// Writes every original value back, in the reverse order of the fields.
void RestoreOriginals(FileSlot& file, const RestoreRecord& record);

// What a strip does with a record: the originals back, then the cut at the download's end. Until
// the cut the record stays, so a strip stopped on the way is simply run again.
void RestoreDownload(FileSlot& file, const RestoreRecord& record);

}  // namespace sembrik
