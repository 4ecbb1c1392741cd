/*
 * Carries out a planned AVI 2.0 rebuild. The planner first walks the forms while their index
 * entries stream into a temporary file; a plan that asks for no rebuild ends there. Otherwise the
 * standard indexes, any idx1 and the restore record go behind the download between a mark and its
 * removal, and only then are the planned fields inside the download overwritten. The temporary
 * entries are read back once for each planned standard index, each time picking out one stream, so
 * they must be flushed before the first read.
 */
#include "engine/avi/open_dml/open_dml_rebuild.h"

#include <algorithm>
#include <vector>

#include "engine/avi/restore/rebuild_mark.h"
#include "engine/avi/restore/restore_record.h"
#include "engine/avi/write/index_entry_writer.h"
#include "engine/avi/riff/riff_bytes.h"

namespace sembrik {
namespace {

// The top bit of an entry's size marks a chunk that is not a key frame, the reverse of the idx1
// flag below, which is set for key frames.
constexpr std::uint32_t kNotKeyFrame = 0x80000000u;
constexpr std::uint32_t kKeyFrameFlag = 0x10;
constexpr std::int64_t kStandardEntryLength = 8;
constexpr std::uint8_t kIndexOfChunks = 1;

// The chunk header and the standard index header: two longs per entry, offsets from the form's
// movie list to each chunk's data.
std::vector<std::uint8_t> standardIndexHeader(const PlannedStandardIndex& standard, const MovieForm& form, const FourCC& chunkId) {
  // Stream 12 becomes ix12. Two digits are enough because the planner plans no index for a stream
  // above 99.
  std::vector<std::uint8_t> bytes = {'i', 'x', static_cast<std::uint8_t>('0' + standard.stream / 10),
                                     static_cast<std::uint8_t>('0' + standard.stream % 10)};
  // length() covers the whole chunk, while the size field leaves out the 8 bytes of id and size.
  put32(bytes, static_cast<std::uint32_t>(standard.length() - 8));
  bytes.insert(bytes.end(), {2, 0, 0, kIndexOfChunks});
  put32(bytes, standard.entries);
  bytes.insert(bytes.end(), chunkId.begin(), chunkId.end());
  const auto base = static_cast<std::uint64_t>(form.moviBase);
  // The base is 64 bits wide, low half first, so that the 32-bit offsets of the entries also work
  // in a form far into a large file.
  put32(bytes, static_cast<std::uint32_t>(base));
  put32(bytes, static_cast<std::uint32_t>(base >> 32));
  put32(bytes, 0);
  return bytes;
}

// Reads the form's entries back from the temporary file and appends those of the stream.
void writeStandardIndex(TIndexWork& work, const OpenDmlPlan& plan, const PlannedStandardIndex& standard,
                        const FourCC& chunkId) {
  const FormWalk& form = plan.forms[standard.form];
  const std::vector<std::uint8_t> header = standardIndexHeader(standard, form.form, chunkId);
  work.SourceFile.write(header.data(), std::ssize(header));
  std::vector<std::uint8_t> out;
  out.reserve(kCopyBlockSize / kIndexEntrySize * kStandardEntryLength);
  // The entries of all forms lie behind each other in the temporary file, so a form's own begin at
  // its firstEntry.
  work.IndexFile.seek(form.firstEntry * kIndexEntrySize);
  for (std::int64_t left = form.entryCount * kIndexEntrySize; left > 0;) {
    // Blocks must hold whole entries: kCopyBlockSize has to be a multiple of kIndexEntrySize, or
    // an entry would be split between two reads.
    const std::int64_t count = std::min<std::int64_t>(left, kCopyBlockSize);
    work.IndexFile.readExact(work.CopyBuffer.data(), count);
    left -= count;
    out.clear();
    for (std::int64_t at = 0; at < count; at += kIndexEntrySize) {
      const std::uint8_t* const entry = &work.CopyBuffer[static_cast<std::size_t>(at)];
      const std::array<char, 4> id = {static_cast<char>(entry[0]), static_cast<char>(entry[1]),
                                      static_cast<char>(entry[2]), static_cast<char>(entry[3])};
      // The same test fed the tally behind standard.entries, so the entries written here match the
      // count already in the header. A palette change has no stream and is skipped.
      if (StreamOfChunk(id) != standard.stream) continue;
      const std::uint32_t flags = get32(entry + 4);
      const std::uint32_t offset = get32(entry + 8);
      const std::uint32_t size = get32(entry + 12);
      // The temporary entry points at the chunk's header, a standard index at its data 8 bytes on:
      // offset 4 becomes 12.
      put32(out, offset + 8);
      // A chunk of 1000 bytes that is no key frame is stored as 0x800003E8.
      put32(out, size | ((flags & kKeyFrameFlag) != 0 ? 0 : kNotKeyFrame));
    }
    work.SourceFile.write(out.data(), std::ssize(out));
  }
}

void writeAppended(TIndexWork& work, const OpenDmlPlan& plan, const std::optional<HeaderCounts>& counts) {
  FileSlot& file = work.SourceFile;
  const std::vector<std::uint8_t> record =
      EncodeRestoreRecordV2(plan.lastIndexPosition, plan.downloadEnd, plan.recordFields());
  // The zeros up to the first index and its header come first: a stopped rebuild leaves behind the
  // download nothing, or a header of an index of ours, which is how a run again knows the mark.
  const std::vector<std::uint8_t> pad(static_cast<std::size_t>(plan.appendAt - plan.downloadEnd), 0);
  file.seek(plan.downloadEnd);
  file.write(pad.data(), std::ssize(pad));
  // No seek to each planned position: the plan lays the indexes end to end from appendAt, so
  // writing them in its order puts each in place. The super index is there for each of them, as
  // the planner plans none for a stream without one.
  for (const PlannedStandardIndex& standard : plan.standardIndexes) {
    writeStandardIndex(work, plan, standard, counts->streams[standard.stream].superIndex->chunkId);
  }
  // A negative position means that the plan has no idx1. It has one only with a single form left,
  // whose entries are then all those in the temporary file.
  if (plan.legacyIndexPosition >= 0) {
    std::vector<std::uint8_t> header = {'i', 'd', 'x', '1'};
    put32(header, static_cast<std::uint32_t>(plan.legacyIndexEntries * kIndexEntrySize));
    file.seek(plan.legacyIndexPosition);
    file.write(header.data(), std::ssize(header));
    CopyTemporaryIndex(work, 0, plan.legacyIndexPosition + kIndexHeaderSize);
  }
  file.seek(plan.recordPosition);
  file.write(record.data(), std::ssize(record));
  file.truncate();
}

}  // namespace

// Without readable counts only further forms decide. A super index with no entries in it does not
// make a file AVI 2.0 here.
bool IsOpenDml(const MovieForms& forms, const std::optional<HeaderCounts>& counts) {
  if (forms.furtherForms()) return true;
  return counts && std::any_of(counts->streams.begin(), counts->streams.end(), [](const HeaderCounts::Stream& stream) {
           return stream.superIndex && !stream.superIndex->entries.empty();
         });
}

OpenDmlPlan::Outcome RebuildOpenDml(TIndexWork& work, const MovieForms& forms, const HeaderState& headers,
                                    std::int64_t& downloadEnd) {
  IndexEntryWriter entries(work.IndexFile);
  const OpenDmlPlan plan = PlanOpenDmlRebuild(work, forms, headers.counts, entries);
  // On this return the AVI file is untouched and downloadEnd keeps the caller's value.
  if (plan.outcome != OpenDmlPlan::Outcome::Rebuild) return plan.outcome;
  entries.flush();

  // The AVI file changes only from here on, once every entry is safely in the temporary file.
  downloadEnd = plan.downloadEnd;
  MarkRebuild(work.SourceFile, plan.downloadEnd);
  writeAppended(work, plan, headers.counts);
  // The mark goes only when the record is complete, and the fields follow only after that, so the
  // record is in the file before any field of the download is overwritten.
  UnmarkRebuild(work.SourceFile);
  for (const FieldWrite& field : plan.fields) WriteFieldAt(work.SourceFile, field.offset, field.value);
  return plan.outcome;
}

}  // namespace sembrik
