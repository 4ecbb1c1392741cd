#include "engine/avi/restore_record.h"

#include <algorithm>
#include <array>
#include <span>

#include "engine/io/little_endian.h"

namespace sembrik {
namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {'S', 'B', 'R', 'K', 'O', 'R', 'I', 'G'};
constexpr std::int64_t kChunkHeaderLength = 8;
constexpr std::int64_t kFieldLength = 8;                     // offset, original value
constexpr std::int64_t kTrailerLength = 4 + 4 + 4 + 8;       // index position, count, checksum, signature
// A header list names a few streams; more fields than this is no record of ours.
constexpr std::int64_t kMostFields = 256;

std::int64_t recordLength(std::int64_t fieldCount) { return kChunkHeaderLength + fieldCount * kFieldLength + kTrailerLength; }

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const std::uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void put(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
  bytes.resize(bytes.size() + 4);
  storeFileInteger(&bytes[bytes.size() - 4], static_cast<std::int32_t>(value));
}

std::uint32_t get(const std::uint8_t* bytes) { return static_cast<std::uint32_t>(loadFileInteger(bytes)); }

// The idx1 chunk that the record must directly follow.
bool indexEndsAt(FileSlot& file, std::int64_t indexPosition, std::int64_t recordPosition, std::int64_t recordLength) {
  const std::int64_t indexLength = recordPosition - indexPosition;
  if (indexLength < kChunkHeaderLength) return false;
  std::array<std::uint8_t, 8> head;
  file.seek(indexPosition);
  file.readExact(head.data(), 8);
  const std::uint32_t size = get(&head[4]);
  return std::equal(head.begin(), head.begin() + 4, "idx1") &&
         (std::int64_t{size} == indexLength - kChunkHeaderLength || size == PlaceholderIndexSize(indexLength, recordLength));
}

}  // namespace

std::optional<std::uint32_t> RestoreRecord::originalAt(std::int64_t offset) const {
  const auto field = std::find_if(fields.begin(), fields.end(), [&](const Field& f) { return f.offset == offset; });
  if (field == fields.end()) return {};
  return field->original;
}

std::uint32_t PlaceholderIndexSize(std::int64_t indexLength, std::int64_t recordLength) {
  return static_cast<std::uint32_t>(indexLength - kChunkHeaderLength + recordLength + 2);
}

std::vector<std::uint8_t> EncodeRestoreRecord(std::int64_t indexPosition, const std::vector<RestoreRecord::Field>& fields) {
  const auto count = static_cast<std::int64_t>(fields.size());
  std::vector<std::uint8_t> bytes = {'J', 'U', 'N', 'K'};
  put(bytes, static_cast<std::uint32_t>(recordLength(count) - kChunkHeaderLength));
  for (const RestoreRecord::Field& field : fields) {
    put(bytes, static_cast<std::uint32_t>(field.offset));
    put(bytes, field.original);
  }
  put(bytes, static_cast<std::uint32_t>(indexPosition));
  put(bytes, static_cast<std::uint32_t>(count));
  put(bytes, crc32(bytes));
  bytes.insert(bytes.end(), kSignature.begin(), kSignature.end());
  return bytes;
}

std::optional<RestoreRecord> FindRestoreRecord(FileSlot& file, std::int32_t moviBase) {
  const std::int64_t fileSize = file.size();
  const std::int64_t tailLength = std::min(fileSize, recordLength(kMostFields));
  if (tailLength < recordLength(1)) return {};
  std::vector<std::uint8_t> tail(static_cast<std::size_t>(tailLength));
  file.seek(fileSize - tailLength);
  file.readExact(tail.data(), tailLength);

  const std::uint8_t* const end = tail.data() + tail.size();
  if (!std::equal(kSignature.begin(), kSignature.end(), end - 8)) return {};
  const std::int64_t count = get(end - 12 - 4);
  if (count < 1 || count > kMostFields) return {};
  const std::int64_t length = recordLength(count);
  if (length > tailLength) return {};
  const std::uint8_t* const start = end - length;
  if (!std::equal(start, start + 4, "JUNK") || std::int64_t{get(start + 4)} != length - kChunkHeaderLength) return {};
  if (get(end - 12) != crc32({start, static_cast<std::size_t>(length - 12)})) return {};

  RestoreRecord record;
  record.position = fileSize - length;
  record.indexPosition = get(end - 12 - 8);
  for (std::int64_t i = 0; i < count; ++i) {
    const std::uint8_t* const field = start + kChunkHeaderLength + i * kFieldLength;
    record.fields.push_back({get(field), get(field + 4)});
  }
  // The movie list's size field first; the header fields stand in front of the movie list's header.
  const std::int64_t sizeField = std::int64_t{moviBase} - 4;
  if (record.fields.front().offset != sizeField) return {};
  const bool inFront = std::all_of(record.fields.begin() + 1, record.fields.end(), [&](const RestoreRecord::Field& f) {
    return f.offset >= 12 && f.offset + 4 <= sizeField - 4;
  });
  if (!inFront || record.indexPosition < std::int64_t{moviBase} + 4) return {};
  if (!indexEndsAt(file, record.indexPosition, record.position, length)) return {};
  return record;
}

void RestoreOriginals(FileSlot& file, const RestoreRecord& record) {
  for (auto field = record.fields.rbegin(); field != record.fields.rend(); ++field) {
    std::uint8_t bytes[4];
    storeFileInteger(bytes, static_cast<std::int32_t>(field->original));
    file.seek(field->offset);
    file.write(bytes, 4);
  }
}

}  // namespace sembrik
