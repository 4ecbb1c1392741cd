/*
 * Works out whether the RIFF form already spans a rebuilt file, restore record included, and if
 * not, which size closes it there. Both closing functions append the old size to the caller's
 * fields and return the new one. Nothing here writes to the file, and an empty result leaves the
 * fields untouched.
 */
#include "engine/avi/riff_form.h"

#include <array>

#include "engine/io/little_endian.h"

namespace sembrik {
namespace {

// Not counted by the size field: a form ending at offset 1008 declares 1000.
constexpr std::int64_t kFormHeaderLength = 8;

// Beyond 4 GiB the size wraps, as the movie list's does.
std::uint32_t formSizeEndingAt(std::int64_t end) { return static_cast<std::uint32_t>(end - kFormHeaderLength); }

}  // namespace

std::uint32_t ReadRiffSize(FileSlot& file) {
  std::array<std::uint8_t, 4> bytes;
  file.seek(kRiffSizeField);
  file.readExact(bytes.data(), 4);
  return static_cast<std::uint32_t>(loadFileInteger(bytes.data()));
}

bool FormReaches(std::uint32_t riffSize, std::int64_t end) { return kFormHeaderLength + std::int64_t{riffSize} >= end; }

std::optional<std::uint32_t> CloseFormBehindDownload(std::vector<RestoreRecord::Field>& kept, std::uint32_t riffSize,
                                                     std::int64_t indexEnd) {
  if (FormReaches(riffSize, indexEnd + RestoreRecordLengthV2(std::ssize(kept)))) return {};
  kept.push_back({kRiffSizeField, riffSize});
  // Measured anew, since the record now holds one field more than when tested.
  return formSizeEndingAt(indexEnd + RestoreRecordLengthV2(std::ssize(kept)));
}

std::optional<std::uint32_t> CloseFormInPlace(std::vector<RestoreRecord::Field>& fields, std::uint32_t riffSize,
                                              std::int64_t indexEnd, std::int32_t moviBase, std::uint32_t moviSizeField) {
  // Without fields there is no record, so the index itself ends the file.
  const std::int64_t end = fields.empty() ? indexEnd : indexEnd + RestoreRecordLength(std::ssize(fields));
  if (FormReaches(riffSize, end)) return {};
  if (fields.empty()) fields.push_back({std::int64_t{moviBase} - 4, moviSizeField});
  fields.push_back({kRiffSizeField, riffSize});
  return formSizeEndingAt(indexEnd + RestoreRecordLength(std::ssize(fields)));
}

}  // namespace sembrik
