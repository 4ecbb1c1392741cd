#include "engine/avi/restore/restore_record.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <span>

#include "engine/avi/riff/riff_bytes.h"
#include "engine/avi/riff/riff_form.h"

namespace sembrik {
namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {'S', 'B', 'R', 'K', 'O', 'R', 'I', 'G'};
constexpr std::array<std::uint8_t, 8> kSignatureV2 = {'S', 'B', 'R', 'K', 'O', 'R', 'I', '2'};
constexpr std::int64_t kFieldLength = 8;                     // offset, original value
constexpr std::int64_t kTrailerLength = 4 + 4 + 4 + 8;       // index position, count, checksum, signature
constexpr std::int64_t kFieldLengthV2 = 8 + 4;               // 64-bit offset, original value
constexpr std::int64_t kTrailerLengthV2 = 8 + 8 + 4 + 4 + 8;  // download end, index position, count, checksum, signature
// Both versions keep the count 16 bytes before the end; its checksum follows it.
constexpr std::int64_t kCountFromEnd = 16;
// A header list names a few streams; more fields than this is no version 1 record of ours.
constexpr std::int64_t kMostFields = 256;

std::int64_t recordLength(std::int64_t fieldCount) { return kChunkHeaderLength + fieldCount * kFieldLength + kTrailerLength; }
std::int64_t recordLengthV2(std::int64_t fieldCount) {
  return kChunkHeaderLength + fieldCount * kFieldLengthV2 + kTrailerLengthV2;
}

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const std::uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Both versions: the JUNK header, each field's offset and original, the positions of the trailer,
// the count, the checksum of all before it and the signature. Version 2 has 64-bit offsets.
std::vector<std::uint8_t> encode(bool version2, std::initializer_list<std::uint64_t> positions,
                                 const std::vector<RestoreRecord::Field>& fields) {
  const auto count = static_cast<std::int64_t>(fields.size());
  const std::int64_t length = version2 ? recordLengthV2(count) : recordLength(count);
  const auto putPosition = [&](std::vector<std::uint8_t>& bytes, std::uint64_t position) {
    if (version2) {
      put64(bytes, position);
    } else {
      put32(bytes, static_cast<std::uint32_t>(position));
    }
  };
  std::vector<std::uint8_t> bytes = {'J', 'U', 'N', 'K'};
  bytes.reserve(static_cast<std::size_t>(length));
  put32(bytes, static_cast<std::uint32_t>(length - kChunkHeaderLength));
  for (const RestoreRecord::Field& field : fields) {
    putPosition(bytes, static_cast<std::uint64_t>(field.offset));
    put32(bytes, field.original);
  }
  for (const std::uint64_t position : positions) putPosition(bytes, position);
  put32(bytes, static_cast<std::uint32_t>(count));
  put32(bytes, crc32(bytes));
  const auto& signature = version2 ? kSignatureV2 : kSignature;
  bytes.insert(bytes.end(), signature.begin(), signature.end());
  return bytes;
}

// The index chunk that the record must directly follow: an idx1, or a standard index (ix##) of an
// AVI 2.0 file.
bool indexEndsAt(FileSlot& file, std::int64_t indexPosition, std::int64_t recordPosition, std::int64_t recordLength) {
  const std::int64_t indexLength = recordPosition - indexPosition;
  if (indexLength < kChunkHeaderLength) return false;
  std::array<std::uint8_t, 8> head;
  file.seek(indexPosition);
  file.readExact(head.data(), 8);
  const std::uint32_t size = get32(&head[4]);
  if (isStandardIndexId(head.data())) {
    return std::int64_t{size} == indexLength - kChunkHeaderLength;
  }
  return isId(head.data(), "idx1") &&
         (std::int64_t{size} == indexLength - kChunkHeaderLength || size == PlaceholderIndexSize(indexLength, recordLength));
}

// The record's bytes, JUNK header first, when the file's tail holds one of that length.
std::optional<std::vector<std::uint8_t>> readRecord(FileSlot& file, std::int64_t length) {
  if (length > file.size()) return {};
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
  file.seek(file.size() - length);
  file.readExact(bytes.data(), length);
  const std::uint8_t* const end = bytes.data() + bytes.size();
  if (!isId(bytes.data(), "JUNK") || std::int64_t{get32(&bytes[4])} != length - kChunkHeaderLength) {
    return {};
  }
  if (get32(end - 12) != crc32({bytes.data(), static_cast<std::size_t>(length - 12)})) return {};
  return bytes;
}

std::optional<RestoreRecord> findVersion1(FileSlot& file, std::int32_t moviBase, std::int64_t count) {
  if (count < 1 || count > kMostFields) return {};
  const std::int64_t length = recordLength(count);
  const auto bytes = readRecord(file, length);
  if (!bytes) return {};
  const std::uint8_t* const end = bytes->data() + bytes->size();

  RestoreRecord record;
  record.position = file.size() - length;
  record.indexPosition = get32(end - 12 - 8);
  record.downloadEnd = record.indexPosition;
  for (std::int64_t i = 0; i < count; ++i) {
    const std::uint8_t* const field = bytes->data() + kChunkHeaderLength + i * kFieldLength;
    record.fields.push_back({get32(field), get32(field + 4)});
  }
  // The movie list's size field first; the header fields stand in front of the movie list's header,
  // the RIFF form's size at offset 4.
  const std::int64_t sizeField = std::int64_t{moviBase} - 4;
  if (record.fields.front().offset != sizeField) return {};
  const bool inFront = std::all_of(record.fields.begin() + 1, record.fields.end(), [&](const RestoreRecord::Field& f) {
    return f.offset == kRiffSizeField || (f.offset >= 12 && f.offset + 4 <= sizeField - 4);
  });
  if (!inFront || record.indexPosition < std::int64_t{moviBase} + 4) return {};
  if (!indexEndsAt(file, record.indexPosition, record.position, length)) return {};
  return record;
}

std::optional<RestoreRecord> findVersion2(FileSlot& file, std::int32_t moviBase, std::int64_t count) {
  const std::int64_t fileSize = file.size();
  if (count < 1 || recordLengthV2(count) > fileSize) return {};
  const std::int64_t length = recordLengthV2(count);
  const std::int64_t position = fileSize - length;

  // The trailer and the index it names are checked before the record is read: a count that does
  // not fit them cannot make the loader take more memory than a real record of this file needs.
  std::array<std::uint8_t, kTrailerLengthV2> trailer;
  file.seek(fileSize - kTrailerLengthV2);
  file.readExact(trailer.data(), kTrailerLengthV2);
  const std::uint64_t downloadEnd = get64(trailer.data());
  const std::uint64_t indexPosition = get64(trailer.data() + 8);
  if (indexPosition > static_cast<std::uint64_t>(position) || downloadEnd > indexPosition ||
      indexPosition < static_cast<std::uint64_t>(moviBase) + 4) {
    return {};
  }
  // Each field is a 4-byte field of its own in front of the index.
  if (static_cast<std::uint64_t>(count) > indexPosition / 4) return {};
  if (!indexEndsAt(file, static_cast<std::int64_t>(indexPosition), position, length)) return {};

  const auto bytes = readRecord(file, length);
  if (!bytes) return {};
  RestoreRecord record;
  record.version = 2;
  record.position = position;
  record.indexPosition = static_cast<std::int64_t>(indexPosition);
  record.downloadEnd = static_cast<std::int64_t>(downloadEnd);
  record.fields.reserve(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) {
    const std::uint8_t* const field = bytes->data() + kChunkHeaderLength + i * kFieldLengthV2;
    const std::uint64_t offset = get64(field);
    // Every field the rebuild writes lies in front of its index.
    if (offset > indexPosition || indexPosition - offset < 4) return {};
    record.fields.push_back({static_cast<std::int64_t>(offset), get32(field + 8)});
  }
  return record;
}

}  // namespace

std::int64_t RestoreRecordLength(std::int64_t fieldCount) { return recordLength(fieldCount); }
std::int64_t RestoreRecordLengthV2(std::int64_t fieldCount) { return recordLengthV2(fieldCount); }

std::uint32_t PlaceholderIndexSize(std::int64_t indexLength, std::int64_t recordLength) {
  return static_cast<std::uint32_t>(indexLength - kChunkHeaderLength + recordLength + 2);
}

std::vector<std::uint8_t> EncodeRestoreRecord(std::int64_t indexPosition, const std::vector<RestoreRecord::Field>& fields) {
  return encode(false, {static_cast<std::uint64_t>(indexPosition)}, fields);
}

std::vector<std::uint8_t> EncodeRestoreRecordV2(std::int64_t indexPosition, std::int64_t downloadEnd,
                                                const std::vector<RestoreRecord::Field>& fields) {
  return encode(true, {static_cast<std::uint64_t>(downloadEnd), static_cast<std::uint64_t>(indexPosition)}, fields);
}

std::optional<RestoreRecord> FindRestoreRecord(FileSlot& file, std::int32_t moviBase) {
  const std::int64_t fileSize = file.size();
  if (fileSize < recordLength(1)) return {};
  std::array<std::uint8_t, kCountFromEnd> tail;
  file.seek(fileSize - kCountFromEnd);
  file.readExact(tail.data(), kCountFromEnd);
  const std::int64_t count = get32(tail.data());
  const auto signature = tail.end() - 8;
  if (std::equal(kSignature.begin(), kSignature.end(), signature)) return findVersion1(file, moviBase, count);
  if (std::equal(kSignatureV2.begin(), kSignatureV2.end(), signature)) return findVersion2(file, moviBase, count);
  return {};
}

void RestoreOriginals(FileSlot& file, const RestoreRecord& record) {
  for (auto field = record.fields.rbegin(); field != record.fields.rend(); ++field) writeField(file, field->offset, field->original);
}

void RestoreDownload(FileSlot& file, const RestoreRecord& record) {
  RestoreOriginals(file, record);
  file.seek(record.downloadEnd);
  file.truncate();
}

}  // namespace sembrik
