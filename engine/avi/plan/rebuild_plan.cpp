#include "engine/avi/plan/rebuild_plan.h"

#include <algorithm>
#include <array>

namespace sembrik {
namespace {

constexpr std::int64_t kStandardIndexHeaderLength = 24;

std::uint32_t junkId() {
  constexpr std::array<std::uint8_t, 4> id = {'J', 'U', 'N', 'K'};
  return get32(id.data());
}

}  // namespace

std::int64_t PlannedStandardIndex::length() const {
  return kChunkHeaderLength + kStandardIndexHeaderLength + kStandardIndexEntryLength * std::int64_t{entries};
}

std::vector<RestoreRecord::Field> RebuildPlan::recordFields() const {
  std::vector<RestoreRecord::Field> record;
  record.reserve(fields.size());
  for (const FieldWrite& field : fields) {
    if (field.recorded) record.push_back({field.offset, field.original});
  }
  return record;
}

std::vector<std::uint8_t> RebuildPlan::recordBytes() const {
  switch (record) {
    case Record::None: return {};
    case Record::InPlace: return EncodeRestoreRecord(lastIndexPosition, recordFields());
    case Record::BehindDownload: return EncodeRestoreRecordV2(lastIndexPosition, downloadEnd, recordFields());
  }
  return {};
}

std::uint32_t RebuildPlan::valueAfter(std::int64_t offset, std::uint32_t now) const {
  const auto written = std::find_if(fields.rbegin(), fields.rend(), [&](const FieldWrite& field) { return field.offset == offset; });
  return written == fields.rend() ? now : written->value;
}

void FieldPlanner::write(std::int64_t offset, std::uint32_t value) {
  const std::uint32_t original = DownloadedField(file_, offset, plan_.downloadEnd);
  if (original != value) plan_.fields.push_back({offset, original, value});
}

void FieldPlanner::writeAlways(std::int64_t offset, std::uint32_t value) {
  plan_.fields.push_back({offset, DownloadedField(file_, offset, plan_.downloadEnd), value});
}

void FieldPlanner::hide(const HiddenStretch& stretch) {
  writeAlways(stretch.start, junkId());
  // Behind bytes left out or repeated by an odd count the next chunk stands at an odd offset: an
  // even size, whose chunk ends a byte before it, lets readers that look for the next header byte
  // by byte find it, where an odd size and its pad byte would take its first byte.
  const std::int64_t size = stretch.end - stretch.start - kChunkHeaderLength;
  writeAlways(stretch.start + 4, static_cast<std::uint32_t>(size - (size & 1)));
}

}  // namespace sembrik
