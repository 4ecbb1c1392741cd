#include "engine/avi/open_dml/open_dml_plan.h"

#include <algorithm>
#include <array>

#include "engine/avi/open_dml/super_index_rewrite.h"
#include "engine/avi/riff/wrapping.h"

namespace sembrik {
namespace {

using Outcome = RebuildPlan::Outcome;

constexpr std::uint32_t kMostFieldSize = 0xFFFFFFFFu;
constexpr std::size_t kMostStreams = 100;  // two digits name a stream

RebuildPlan ended(Outcome outcome) {
  RebuildPlan plan;
  plan.outcome = outcome;
  plan.openDml = true;
  return plan;
}

// One form's walk as part of the walk of the whole file: its bytes come behind the forms before.
// Given to the walk in place of the front end's display.
class FormProgress final : public ProgressSink {
public:
  FormProgress(ProgressSink* whole, std::int64_t before, std::int64_t fileSize)
      : whole_(whole), before_(before), fileSize_(fileSize) {}

  ProgressSink* sink() { return whole_ != nullptr ? this : nullptr; }
  void walked(std::int64_t done, std::int64_t) override { whole_->walked(std::min(before_ + done, fileSize_), fileSize_); }

private:
  ProgressSink* whole_;
  std::int64_t before_;
  std::int64_t fileSize_;
};

// Whether the last form ends with its movie list, or, for the first form, with its idx1 behind it.
bool formEndsWhole(FileSlot& file, const MovieForms& forms, std::int64_t lastIndexedEnd, std::int64_t end) {
  if (forms.stoppedInFormHeader || end != forms.forms.back().end()) return false;
  if (end == lastIndexedEnd) return true;
  if (forms.forms.size() > 1 || end - lastIndexedEnd < kChunkHeaderLength) return false;
  std::array<std::uint8_t, 8> head;
  file.seek(lastIndexedEnd);
  file.readExact(head.data(), 8);
  return isId(head.data(), "idx1") && std::int64_t{get32(&head[4])} == end - lastIndexedEnd - kChunkHeaderLength;
}

// A finished AVI 2.0 movie: every form whole, nothing hidden, every super index entry in the file.
// The rebuild leaves it as it is, counts included: some writers count more in dmlh than the video's
// frames (ffmpeg copying streams counts every chunk), and players take that from a whole movie.
bool isFinishedMovie(const RebuildPlan& plan, bool formsWhole, const HeaderCounts& counts) {
  if (!formsWhole) return false;
  return std::all_of(counts.streams.begin(), counts.streams.end(), [&](const HeaderCounts::Stream& stream) {
    if (!stream.superIndex) return true;
    return !stream.superIndex->entries.empty() &&
           std::all_of(stream.superIndex->entries.begin(), stream.superIndex->entries.end(), [&](const SuperIndex::Entry& entry) {
             return entry.size >= kChunkHeaderLength && entry.offset + entry.size <= static_cast<std::uint64_t>(plan.downloadEnd);
           });
  });
}

// What the walk of every form leaves for the rest of the plan.
struct FormsWalked {
  std::optional<Outcome> refusal;
  bool dataBehindUnwrittenSpace = false;
  std::int64_t lastIndexedEnd = 0;     // behind the last form's last indexed chunk
  std::int64_t firstFormEndHidden = -1;  // where the first form's movie list then ends
};

FormsWalked walkForms(FileSlot& file, ProgressSink* wholeProgress, const MovieForms& forms,
                      const std::vector<StreamHeader>& streamHeaders, std::size_t streamCount, StreamTally& total,
                      RebuildPlan& plan) {
  FormsWalked walked;
  // The first form's movie list is the one the operation found.
  const auto firstMoviBase = static_cast<std::int32_t>(forms.forms.front().moviBase);
  for (std::size_t f = 0; f < forms.forms.size(); ++f) {
    const MovieForm& form = forms.forms[f];
    const bool last = f + 1 == forms.forms.size();
    StreamTally streams(&total);
    IndexedChunks indexed(form.moviBase, streams);
    // A movie list ends with its form at the latest: the next form's chunks are its own.
    const std::int64_t room = form.end() - form.moviBase;
    const std::int64_t walkedSize = last ? std::int64_t{form.moviSize}
                                         : form.moviSize >= 4 ? std::min<std::int64_t>(form.moviSize, room) : room;
    FormProgress progress(wholeProgress, form.moviBase, plan.downloadEnd);
    const MovieScan scan =
        ScanMovieList(file, firstMoviBase, progress.sink(), indexed, streamHeaders,
                      {wrapToFileInteger(walkedSize), f == 0 ? std::nullopt : std::optional(form.moviBase), !last,
                       streamCount > 0 ? streamHeaders.size() : 0});
    if (scan.end == MovieEnd::InvalidSize) return {Outcome::InvalidSize};
    walked.dataBehindUnwrittenSpace |= scan.end == MovieEnd::DataBehindUnwrittenSpace;
    plan.damage.add(scan.damage);
    plan.unwritten.gaps += scan.unwritten.gaps;
    plan.unwritten.bytes += scan.unwritten.bytes;
    plan.unwritten.writtenRegions += scan.unwritten.writtenRegions - 1;
    if (plan.unwritten.firstGap < 0) plan.unwritten.firstGap = scan.unwritten.firstGap;
    FormWalk walk{form, plan.entryCount, indexed.count(), {}};
    for (std::size_t stream = 0; stream < streamCount; ++stream) walk.streams.push_back(streams.stream(stream));
    plan.hidden.insert(plan.hidden.end(), indexed.between().begin(), indexed.between().end());
    plan.entryCount += walk.entryCount;
    walked.lastIndexedEnd = indexed.end();
    if (!last) {
      // A chunk running across its list's end would take the next form's header for data.
      const std::int64_t walkedEnd = form.moviBase + walkedSize;
      if (indexed.end() > walkedEnd) return {Outcome::InvalidSize};
      const bool hides = !indexed.between().empty() || indexed.end() < walkedEnd;
      if (f == 0 && hides && form.end() - indexed.end() >= kChunkHeaderLength) {
        // The first form's idx1 names chunks now hidden: it is hidden with them.
        plan.hidden.push_back({indexed.end(), form.end()});
        walked.firstFormEndHidden = form.end();
      } else if (walkedEnd - indexed.end() >= kChunkHeaderLength) {
        plan.hidden.push_back({indexed.end(), walkedEnd});
      }
    }
    plan.forms.push_back(std::move(walk));
  }
  return walked;
}

// One standard index per stream and form with chunks of it, from appendAt on; then, with one
// form left, its idx1. Nothing when a super index has no room for them.
std::optional<Outcome> planIndexes(RebuildPlan& plan, const std::optional<HeaderCounts>& counts, std::size_t streamCount) {
  std::int64_t position = plan.appendAt;
  for (std::size_t f = 0; f < plan.forms.size(); ++f) {
    for (std::size_t stream = 0; stream < streamCount; ++stream) {
      const StreamTally::Stream& held = plan.forms[f].streams[stream];
      if (held.chunks == 0) continue;
      // With one form left its idx1 indexes every stream; a further form needs a super index.
      if (!counts->streams[stream].superIndex) {
        if (plan.forms.size() == 1) continue;
        return Outcome::SuperIndexFull;
      }
      PlannedStandardIndex standard{f, stream, position, static_cast<std::uint32_t>(held.chunks),
                                    HeldLength(counts->streams[stream], held)};
      plan.lastIndexPosition = position;
      position += standard.length();
      plan.standardIndexes.push_back(standard);
    }
  }
  for (std::size_t stream = 0; stream < streamCount; ++stream) {
    const std::optional<SuperIndex>& index = counts->streams[stream].superIndex;
    const auto listed = std::count_if(plan.standardIndexes.begin(), plan.standardIndexes.end(),
                                      [&](const PlannedStandardIndex& standard) { return standard.stream == stream; });
    if (index && listed > std::int64_t{index->room}) return Outcome::SuperIndexFull;
  }
  plan.moviEndAfter = position;
  if (plan.forms.size() == 1) {
    const std::int64_t entries = plan.forms.front().entryCount;
    plan.legacyIndex = {position, entries, static_cast<std::uint32_t>(entries * kIndexEntrySize)};
    plan.lastIndexPosition = position;
    position += plan.legacyIndex.length();
  }
  // A form with no chunk to index has nothing a player could use.
  if (plan.standardIndexes.empty() && plan.legacyIndex.position < 0) return Outcome::DataBehindUnwrittenSpace;
  plan.recordPosition = position;
  return {};
}

// The fields in the order they are written: the JUNK headers, the movie lists' sizes, the super
// indexes, the counts, and last the last form's size, which ends it with the record.
std::optional<Outcome> planFields(FileSlot& file, RebuildPlan& plan, const std::optional<HeaderCounts>& counts,
                                  std::int64_t firstFormEndHidden) {
  FieldPlanner fields(file, plan);
  for (const HiddenStretch& stretch : plan.hidden) {
    if (stretch.end - stretch.start - kChunkHeaderLength > kMostFieldSize) return Outcome::DataBehindUnwrittenSpace;
    fields.hide(stretch);
  }
  if (firstFormEndHidden >= 0) {
    const MovieForm& first = plan.forms.front().form;
    fields.write(first.moviBase - 4, static_cast<std::uint32_t>(firstFormEndHidden - first.moviBase));
  }
  const MovieForm& lastForm = plan.forms.back().form;
  fields.write(lastForm.moviBase - 4, static_cast<std::uint32_t>(plan.moviEndAfter - lastForm.moviBase));
  if (counts) PlanSuperIndexes(fields, plan, *counts);
  for (const HeaderCountChange& change : plan.headerCounts) {
    if (change.changes()) fields.write(change.offset, change.target());
  }
  plan.fileEnd = plan.recordPosition + RestoreRecordLengthV2(std::ssize(plan.fields) + 1);
  const std::int64_t formSize = plan.fileEnd - lastForm.start - kChunkHeaderLength;
  if (formSize > std::int64_t{kMostFieldSize}) return Outcome::DataBehindUnwrittenSpace;
  fields.writeAlways(lastForm.start + 4, static_cast<std::uint32_t>(formSize));
  return {};
}

}  // namespace

bool IsOpenDml(const MovieForms& forms, const std::optional<HeaderCounts>& counts) {
  if (forms.furtherForms()) return true;
  return counts && std::any_of(counts->streams.begin(), counts->streams.end(), [](const HeaderCounts::Stream& stream) {
           return stream.superIndex && !stream.superIndex->entries.empty();
         });
}

RebuildPlan PlanOpenDmlRebuild(FileSlot& file, ProgressSink* progress, const MovieForms& forms, const HeaderState& headers,
                               IndexEntrySink& entries) {
  const std::optional<HeaderCounts>& counts = headers.counts;
  RebuildPlan plan;
  plan.openDml = true;
  plan.record = RebuildPlan::Record::BehindDownload;
  plan.downloadEnd = file.size();
  const std::size_t streamCount = counts ? std::min(counts->streams.size(), kMostStreams) : 0;
  StreamTally total(&entries);
  const FormsWalked walked = walkForms(file, progress, forms, headers.streams, streamCount, total, plan);
  if (walked.refusal) return ended(*walked.refusal);
  if (plan.entryCount == 0 && walked.dataBehindUnwrittenSpace) return ended(Outcome::DataBehindUnwrittenSpace);
  // Without a super index to list them in, no further form can be indexed.
  const bool anySuperIndex = counts && std::any_of(counts->streams.begin(), counts->streams.end(),
                                                   [](const HeaderCounts::Stream& stream) { return stream.superIndex.has_value(); });
  if (plan.forms.size() > 1 && !anySuperIndex) return ended(Outcome::SuperIndexFull);

  const std::int64_t end = plan.downloadEnd;
  const std::int64_t lastIndexedEnd = walked.lastIndexedEnd;
  const bool formsWhole = plan.hidden.empty() && formEndsWhole(file, forms, lastIndexedEnd, end);
  plan.appendAt = AppendPosition(forms.forms.back().moviBase, lastIndexedEnd, end);
  if (end > lastIndexedEnd) plan.hidden.push_back({lastIndexedEnd, plan.appendAt});
  if (counts) plan.headerCounts = PlanHeaderCounts(*counts, total);
  if (counts && isFinishedMovie(plan, formsWhole, *counts)) {
    plan.outcome = Outcome::Unchanged;
    return plan;
  }
  if (const auto refusal = planIndexes(plan, counts, streamCount)) return ended(*refusal);
  if (const auto refusal = planFields(file, plan, counts, walked.firstFormEndHidden)) return ended(*refusal);
  return plan;
}

}  // namespace sembrik
