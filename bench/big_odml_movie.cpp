/*
 * Plans a multi-form OpenDML movie completely before writing it from front to back. readPattern
 * turns the small movie into a list of chunks to repeat, planForms computes where everything will
 * lie, and fillHeader puts those positions and counts into the header, which is the first thing
 * written. findCut picks the file's end when a partial download is wanted. writeMovie then follows
 * the plan through a FrontWriter and throws if the bytes drift from it. The walks over a form's
 * chunks share forEachChunk, so the plan, the indexes and the data agree on offsets.
 */
#include "bench/big_odml_movie.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "bench/front_writer.h"
#include "bench/odml_header.h"
#include "tests/movies/avi_layout.h"
#include "tests/support/scratch_dir.h"

namespace sembrik::bench {
namespace {

// Enough of each chunk's data for any key-frame test to find what it looks for.
constexpr std::int64_t kFirstBytes = 4096;
// The two index kinds mark key frames in opposite ways: this bit is set for a key frame, the one
// below for a chunk that is not.
constexpr std::uint32_t kIdx1KeyFrame = 0x10;
constexpr std::uint32_t kStandardIndexNotKeyFrame = 0x80000000;

// One chunk of the small movie, as each repetition of its pattern writes it.
struct PatternChunk {
  std::string id;
  std::size_t stream = 0;
  std::int64_t size = 0;  // scaled, for video
  bool key = false;
  const std::uint8_t* firstBytes = nullptr;  // of the small movie's chunk
  std::int64_t copied = 0;                   // of them; filler follows
};

// Tallies for one stream within one form; fillHeader also uses one to add up a stream over all
// forms, leaving its position unused.
struct StreamIndex {
  std::int64_t entries = 0;
  std::int64_t bytes = 0;
  std::int64_t withData = 0;
  std::int64_t position = 0;  // of the standard index chunk's header
};

// Where one RIFF form lies. Positions count from the start of the file; moviSize counts from
// moviBase, so it includes the "movi" code and the standard index chunks, but not idx1.
struct Form {
  std::int64_t start = 0;  // of its RIFF header
  std::int64_t moviBase = 0;
  std::int64_t moviSize = 0;
  std::int64_t end = 0;
  std::int64_t firstChunk = 0;  // counted over all forms' stream chunks
  std::vector<StreamIndex> indexes;
};

// An 8-byte chunk header, 24 bytes of fixed fields and 8 per entry: 3 entries take 56 bytes. The
// result is even, so no pad byte is needed.
std::int64_t standardIndexSize(std::int64_t entries) { return 8 + 24 + 8 * entries; }

// Reads the stream number from the id's two leading digits, so "01wb" gives 1. Ids without them,
// or numbers the header has no stream for, throw.
std::size_t streamOf(const std::string& id, std::size_t streams) {
  const bool numbered = id[0] >= '0' && id[0] <= '9' && id[1] >= '0' && id[1] <= '9';
  const auto stream = static_cast<std::size_t>((id[0] - '0') * 10 + (id[1] - '0'));
  if (!numbered || stream >= streams) throw std::runtime_error("the small movie holds a chunk of no stream: " + id);
  return stream;
}

// The small movie's chunks with the key flags of its idx1, the video scaled up so that a form's
// stream chunks carry about the bytes asked for.
std::vector<PatternChunk> readPattern(const Bytes& small, std::size_t streams, const BigOdmlShape& shape) {
  const test::MovieLayout layout = test::readMovieLayout(small);
  const auto index = test::findIndex(small, layout);
  if (layout.chunks.empty() || !index) throw std::runtime_error("the small movie needs chunks and an idx1");
  // Index records are matched to chunks by offset, not by order, so a chunk without a record is
  // noticed below.
  std::map<std::int64_t, std::uint32_t> flagsAt;
  for (const test::IndexRecord& record : *index) flagsAt[record.offset] = record.flags;

  std::int64_t videoBytes = 0;
  std::int64_t otherBytes = 0;
  // Sums over the first form's repeated chunks. A later form may start elsewhere in the pattern,
  // so its total can differ a little.
  for (std::int64_t i = 0; i < shape.chunksPerForm; ++i) {
    const test::MovieChunk& chunk = layout.chunks[static_cast<std::size_t>(i) % layout.chunks.size()];
    (isVideoChunk(chunk.id) ? videoBytes : otherBytes) += chunk.size;
  }
  const double scale = videoBytes == 0 ? 1.0
                                       : static_cast<double>(shape.movieBytesPerForm - otherBytes - 8 * shape.chunksPerForm) /
                                             static_cast<double>(videoBytes);
  std::vector<PatternChunk> pattern;
  for (const test::MovieChunk& chunk : layout.chunks) {
    const auto flags = flagsAt.find(chunk.offset);
    if (flags == flagsAt.end()) throw std::runtime_error("the small movie's idx1 leaves out a chunk");
    PatternChunk repeated{chunk.id, streamOf(chunk.id, streams), chunk.size, (flags->second & kIdx1KeyFrame) != 0};
    if (isVideoChunk(chunk.id)) repeated.size = static_cast<std::int64_t>(static_cast<double>(chunk.size) * scale);
    // Points into small, which therefore has to outlive the pattern. The 8 skips the chunk's
    // header.
    repeated.firstBytes = small.data() + layout.moviBase + chunk.offset + 8;
    repeated.copied = std::min<std::int64_t>({repeated.size, chunk.size, kFirstBytes});
    pattern.push_back(repeated);
  }
  return pattern;
}

// Calls visit(chunk, offset from the movie list's base) for a form's stream chunks in order, as
// long as it gives true.
template <typename Visit>
void forEachChunk(const std::vector<PatternChunk>& pattern, const Form& form, std::int64_t count, Visit visit) {
  // The first chunk follows the 4-byte "movi" code. A chunk of 5 bytes there puts the next at 4 +
  // 8 + 5 + 1 = 18.
  std::int64_t offset = 4;
  for (std::int64_t i = 0; i < count; ++i) {
    // The pattern runs on across forms instead of restarting: with 3 chunks in it and 10 per form,
    // the second form begins with chunk 10 % 3 = 1.
    const PatternChunk& chunk = pattern[static_cast<std::size_t>(form.firstChunk + i) % pattern.size()];
    if (!visit(chunk, offset)) return;
    offset += 8 + chunk.size + (chunk.size & 1);
  }
}

// Where every form, movie list and standard index chunk of the complete movie lies.
std::vector<Form> planForms(const std::vector<PatternChunk>& pattern, std::size_t streams, std::int64_t headerSize,
                            const BigOdmlShape& shape) {
  std::vector<Form> forms;
  std::int64_t position = 0;
  for (int i = 0; i < shape.forms; ++i) {
    Form form;
    form.start = position;
    // moviBase is where the "movi" code lies. The header's bytes or the 12 bytes of "RIFF", size
    // and "AVIX" come first, then 8 bytes of "LIST" and size.
    form.moviBase = i == 0 ? headerSize + 8 : position + 20;
    form.firstChunk = i * shape.chunksPerForm;
    form.indexes.resize(streams);
    std::int64_t offset = 4;
    forEachChunk(pattern, form, shape.chunksPerForm, [&](const PatternChunk& chunk, std::int64_t) {
      StreamIndex& index = form.indexes[chunk.stream];
      ++index.entries;
      index.bytes += chunk.size;
      index.withData += chunk.size > 0 ? 1 : 0;
      offset += 8 + chunk.size + (chunk.size & 1);
      return true;
    });
    // The index chunks follow the stream chunks in stream order, which writeMovie has to repeat.
    // Their sizes depend on the entry counts, so the walk above must be finished.
    for (StreamIndex& index : form.indexes) {
      index.position = form.moviBase + offset;
      offset += standardIndexSize(index.entries);
    }
    form.moviSize = offset;
    // Just the first form carries an idx1, placed behind its movie list.
    form.end = form.moviBase + offset + (i == 0 ? 8 + 16 * shape.chunksPerForm : 0);
    position = form.end;
    forms.push_back(form);
  }
  return forms;
}

// The super indexes and the counts of the complete movie.
void fillHeader(OdmlHeader& header, const std::vector<Form>& forms) {
  header.setFirstFormSize(static_cast<std::uint32_t>(forms.front().end - 8));
  std::int64_t firstFormFrames = 0;
  std::int64_t frames = 0;
  for (std::size_t stream = 0; stream < header.streams().size(); ++stream) {
    const std::uint32_t sampleSize = header.streams()[stream].sampleSize;
    // Streams with a fixed sample size are measured in samples, others in chunks: 4096 bytes of
    // 4-byte samples last 1024.
    const auto duration = [&](const StreamIndex& index) {
      return static_cast<std::uint32_t>(sampleSize > 0 ? index.bytes / sampleSize : index.entries);
    };
    StreamIndex all;
    for (const Form& form : forms) {
      const StreamIndex& index = form.indexes[stream];
      header.addStandardIndex(stream, index.position, static_cast<std::uint32_t>(standardIndexSize(index.entries)),
                              duration(index));
      all.entries += index.entries;
      all.bytes += index.bytes;
    }
    // Divides the summed bytes rather than adding the rounded durations: two forms of 6 bytes with
    // 4-byte samples give 3, not 1 + 1.
    header.setStreamLength(stream, duration(all));
    if (header.streams()[stream].type == "vids") {
      // With several video streams, the one with the most chunks sets the frame counts.
      firstFormFrames = std::max(firstFormFrames, forms.front().indexes[stream].entries);
      frames = std::max(frames, all.entries);
    }
  }
  header.setFrames(static_cast<std::uint32_t>(firstFormFrames), static_cast<std::uint32_t>(frames));
}

// Where the file ends, and the last form it reaches into.
struct Cut {
  std::int64_t length = 0;
  std::int64_t completeChunks = 0;  // index chunks included, as a walk of the movie lists counts them
  std::size_t form = 0;
};

// In the middle of the first stream chunk whose data reaches past the download size.
Cut findCut(const std::vector<PatternChunk>& pattern, const std::vector<Form>& forms, std::size_t streams,
            const BigOdmlShape& shape) {
  Cut cut;
  for (std::size_t i = 0; i < forms.size(); ++i) {
    bool found = false;
    forEachChunk(pattern, forms[i], shape.chunksPerForm, [&](const PatternChunk& chunk, std::int64_t offset) {
      const std::int64_t data = forms[i].moviBase + offset + 8;
      // A chunk below 2 bytes has no middle to cut in, so it counts as complete and the search
      // goes on. With data at 1000, a size of 400 and 1300 bytes asked for, the file ends at 1200.
      if (chunk.size >= 2 && data + chunk.size > shape.downloadBytes) {
        cut.length = data + chunk.size / 2;
        cut.form = i;
        found = true;
        return false;
      }
      ++cut.completeChunks;
      return true;
    });
    if (found) return cut;
    // The whole form lies in front of the cut, so its index chunks, one per stream, are complete
    // too.
    cut.completeChunks += static_cast<std::int64_t>(streams);
  }
  throw std::runtime_error("the download size reaches past the movie");
}

// ix##: wLongsPerEntry 2, sub-type 0, type 1 (an index of chunks), the entries in use, the
// stream's chunk id, the movie list's base (64-bit), a reserved dword; then per chunk the offset of
// its data from the base and its size, bit 31 set when it is not a key frame.
Bytes standardIndex(const std::vector<PatternChunk>& pattern, const Form& form, std::size_t stream,
                    const std::string& chunkId, const BigOdmlShape& shape) {
  const std::int64_t entries = form.indexes[stream].entries;
  Bytes chunk;
  chunk.reserve(static_cast<std::size_t>(standardIndexSize(entries)));
  appendCode(chunk, "ix");
  chunk.push_back(static_cast<std::uint8_t>('0' + stream / 10));
  chunk.push_back(static_cast<std::uint8_t>('0' + stream % 10));
  appendLe(chunk, static_cast<std::uint64_t>(standardIndexSize(entries) - 8), 4);
  appendLe(chunk, 2, 2);
  appendLe(chunk, 0, 1);
  appendLe(chunk, 1, 1);
  appendLe(chunk, static_cast<std::uint64_t>(entries), 4);
  appendCode(chunk, chunkId);
  appendLe(chunk, static_cast<std::uint64_t>(form.moviBase), 8);
  appendLe(chunk, 0, 4);
  // Picks the same chunks that planForms counted for this stream, so the entries written match the
  // count above.
  forEachChunk(pattern, form, shape.chunksPerForm, [&](const PatternChunk& indexed, std::int64_t offset) {
    if (indexed.stream == stream) {
      // Points to the data, 8 bytes behind the chunk's header; legacyIndex stores the header's
      // offset instead.
      appendLe(chunk, static_cast<std::uint64_t>(offset + 8), 4);
      appendLe(chunk, static_cast<std::uint64_t>(indexed.size) | (indexed.key ? 0 : kStandardIndexNotKeyFrame), 4);
    }
    return true;
  });
  return chunk;
}

// The first form's idx1: its stream chunks, offsets from the movie list's base.
Bytes legacyIndex(const std::vector<PatternChunk>& pattern, const Form& form, const BigOdmlShape& shape) {
  Bytes chunk;
  chunk.reserve(static_cast<std::size_t>(8 + 16 * shape.chunksPerForm));
  appendCode(chunk, "idx1");
  appendLe(chunk, static_cast<std::uint64_t>(16 * shape.chunksPerForm), 4);
  // The standard index chunks get no record here, which keeps the size at exactly 16 bytes per
  // stream chunk.
  forEachChunk(pattern, form, shape.chunksPerForm, [&](const PatternChunk& indexed, std::int64_t offset) {
    appendCode(chunk, indexed.id);
    appendLe(chunk, indexed.key ? kIdx1KeyFrame : 0, 4);
    appendLe(chunk, static_cast<std::uint64_t>(offset), 4);
    appendLe(chunk, static_cast<std::uint64_t>(indexed.size), 4);
    return true;
  });
  return chunk;
}

// The position counts appended bytes even when they lie past the limit, so it can be compared with
// the plan for a cut file too.
void checkPlanned(const FrontWriter& out, std::int64_t planned) {
  if (out.position() != planned) throw std::runtime_error("the movie written strays from its plan");
}

// Emits the forms in file order and gives up soon after the limit is passed, so a short download
// does not cost the work of the complete movie.
void writeMovie(FrontWriter& out, const OdmlHeader& header, const std::vector<PatternChunk>& pattern,
                const std::vector<Form>& forms, const BigOdmlShape& shape) {
  Bytes head;
  for (std::size_t i = 0; i < forms.size() && !out.pastLimit(); ++i) {
    const Form& form = forms[i];
    head.clear();
    if (i == 0) {
      // These bytes must still have the length planForms was given; otherwise the check behind the
      // "movi" code throws.
      out.append(header.bytes());
    } else {
      appendCode(head, "RIFF");
      appendLe(head, static_cast<std::uint64_t>(form.end - form.start - 8), 4);
      appendCode(head, "AVIX");
    }
    appendCode(head, "LIST");
    appendLe(head, static_cast<std::uint64_t>(form.moviSize), 4);
    appendCode(head, "movi");
    out.append(head);
    checkPlanned(out, form.moviBase + 4);
    forEachChunk(pattern, form, shape.chunksPerForm, [&](const PatternChunk& chunk, std::int64_t) {
      head.clear();
      appendCode(head, chunk.id);
      appendLe(head, static_cast<std::uint64_t>(chunk.size), 4);
      head.insert(head.end(), chunk.firstBytes, chunk.firstBytes + chunk.copied);
      out.append(head);
      // The rest of the data plus the pad byte of an odd size.
      out.appendFiller(chunk.size - chunk.copied + (chunk.size & 1));
      return !out.pastLimit();
    });
    // A walk stopped early has not reached the planned end, so the indexes and the check below
    // must be skipped.
    if (out.pastLimit()) break;
    for (std::size_t stream = 0; stream < form.indexes.size(); ++stream) {
      out.append(standardIndex(pattern, form, stream, header.streams()[stream].chunkId, shape));
    }
    if (i == 0) out.append(legacyIndex(pattern, form, shape));
    checkPlanned(out, form.end);
  }
  out.finish();
}

}  // namespace

BigOdmlMovie makeBigOdmlMovie(const std::string& smallMovie, const std::string& path, const BigOdmlShape& shape) {
  const Bytes small = test::readFile(smallMovie);
  OdmlHeader header(small);
  const std::size_t streams = header.streams().size();
  const std::vector<PatternChunk> pattern = readPattern(small, streams, shape);
  // The plan needs just the header's length, so it can be made before fillHeader sets the values.
  const std::vector<Form> forms = planForms(pattern, streams, static_cast<std::int64_t>(header.bytes().size()), shape);
  fillHeader(header, forms);

  BigOdmlMovie movie;
  movie.file.path = path;
  movie.file.chunks = shape.forms * (shape.chunksPerForm + static_cast<std::int64_t>(streams));
  // Without a download size, the cut is the end of the last form and all chunks are complete.
  Cut cut{forms.back().end, movie.file.chunks, forms.size() - 1};
  if (shape.downloadBytes > 0) cut = findCut(pattern, forms, streams, shape);
  movie.file.completeChunks = cut.completeChunks;
  movie.file.length = cut.length;
  // The form holding the cut is listed too, with its full planned size.
  for (std::size_t i = 0; i <= cut.form; ++i) movie.file.movieLists.push_back({forms[i].moviBase, forms[i].moviSize});
  for (std::size_t stream = 0; stream < streams; ++stream) {
    StreamPackets packets{header.streams()[stream].chunkId};
    // Counts over the forms of the complete movie, even when the file is cut. Empty chunks are
    // left out.
    for (const Form& form : forms) packets.packets += form.indexes[stream].withData;
    movie.streams.push_back(packets);
  }

  FrontWriter out(path, shape.downloadBytes > 0 ? cut.length : FrontWriter::kNoLimit);
  writeMovie(out, header, pattern, forms, shape);
  return movie;
}

}  // namespace sembrik::bench
