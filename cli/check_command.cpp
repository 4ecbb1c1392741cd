#include <cstdio>
#include <sstream>

#include "cli/file_command.h"
#include "cli/prefixed_log.h"
#include "engine/avi/movie_report.h"

namespace sembrik::cli {
namespace {

using Verdict = MovieReport::Verdict;

// Chunk ids are raw file bytes; anything a terminal would not show plainly is written as \xHH.
std::string printableId(const std::array<char, 4>& id) {
  std::string text;
  for (const char c : id) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && c != '\\') {
      text += c;
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(byte));
      text += escaped;
    }
  }
  return text;
}

std::string_view refusal(Verdict verdict) {
  switch (verdict) {
    case Verdict::NoFileSelected: return messages::kNoFileSelected;
    case Verdict::FileNotFound: return messages::kFileNotFound;
    case Verdict::NotAvi: return messages::kNotAvi;
    case Verdict::Avi2NotSupported: return messages::kAvi2NotSupported;
    case Verdict::InvalidChunkSize:
    case Verdict::DataBehindUnwrittenSpace:
    case Verdict::Inspected: break;
  }
  return {};
}

class ReportWriter {
public:
  explicit ReportWriter(PrefixedLog& log) : log_(log) {}

  template <typename... Parts>
  void line(const Parts&... parts) {
    std::ostringstream text;
    text << ' ';
    (text << ... << parts);
    log_.insertFirstLine(text.str());
  }

private:
  PrefixedLog& log_;
};

void writeUnwrittenSpace(const MovieReport& report, ReportWriter& out) {
  const UnwrittenTally& unwritten = report.unwritten;
  if (unwritten.gaps == 0) return;
  out.line("Written regions: ", unwritten.writtenRegions, ", unwritten space: ", unwritten.bytes, " bytes in ",
           unwritten.gaps, unwritten.gaps == 1 ? " gap" : " gaps", ", the first at offset ", unwritten.firstGap, '.');
}

void writeFigures(const MovieReport& report, ReportWriter& out) {
  out.line("Movie list at offset ", report.moviBase, ", declared size ", report.declaredMoviSize, '.');
  writeUnwrittenSpace(report, out);
  out.line("Complete chunks: ", report.completeChunks, ", key frames: ", report.keyFrames, '.');
  for (const auto& kind : report.chunkKinds) {
    out.line("Chunk ", printableId(kind.id), ": ", kind.count, ", key frames: ", kind.keyFrames, '.');
  }
  if (report.wouldCut) {
    out.line("Rebuild would cut at offset ", report.cutPosition, ", removing ", report.bytesCut, " bytes.");
  } else {
    out.line("Rebuild would cut nothing.");
  }
  const std::int64_t indexOffset = std::int64_t{report.moviBase} + report.newMoviSize;
  out.line("Rebuild would write a ", report.indexSize, "-byte index at offset ", indexOffset, ", movie list size ",
           report.newMoviSize, ", file size ", indexOffset + report.indexSize, '.');
  if (report.bytesBehindMovieList > 0) {
    out.line("Index present: ", report.bytesBehindMovieList, " bytes behind the movie list.");
  } else {
    out.line("Index present: no, nothing behind the movie list.");
  }
}

}  // namespace

FileOutcome checkFile(TIndexWork& work, const std::string& file, std::ostream& out) {
  PrefixedLog log(file, out);
  const MovieReport report = InspectMovie(work, file);
  if (!refusal(report.verdict).empty()) {
    log.insertFirstLine(refusal(report.verdict));
    return FileOutcome::Stopped;
  }
  ReportWriter writer(log);
  writer.line("AVI file of ", report.fileSize, " bytes.");
  if (report.verdict == Verdict::InvalidChunkSize) {
    writer.line("Invalid chunk size: a rebuild would change nothing.");
    return FileOutcome::Stopped;
  }
  if (report.verdict == Verdict::DataBehindUnwrittenSpace) {
    writeUnwrittenSpace(report, writer);
    writer.line("Downloaded data behind unwritten space: a rebuild would change nothing.");
    return FileOutcome::Stopped;
  }
  writeFigures(report, writer);
  return FileOutcome::Done;
}

}  // namespace sembrik::cli
