#include <cstdio>
#include <sstream>

#include "cli/file_command.h"
#include "cli/prefixed_log.h"
#include "engine/index_engine.h"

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

void writeDamage(const MovieReport& report, ReportWriter& out) {
  const DamageTally& damage = report.damage;
  if (damage.stretches == 0) return;
  if (damage.stretches == 1) {
    out.line("Damage: 1 stretch of ", damage.bytes, " bytes at offset ", damage.firstStretch,
             "; the walk goes on behind it.");
  } else {
    out.line("Damage: ", damage.stretches, " stretches, ", damage.bytes, " bytes, the first at offset ",
             damage.firstStretch, "; the walk goes on behind each.");
  }
}

void writeForms(const MovieReport& report, ReportWriter& out) {
  if (report.formStarts.empty()) return;
  std::ostringstream offsets;
  for (std::size_t i = 0; i < report.formStarts.size(); ++i) offsets << (i == 0 ? "" : ", ") << report.formStarts[i];
  out.line("RIFF forms: 1 AVI and ", report.formStarts.size() - 1, " AVIX, at offsets ", offsets.str(),
           report.stoppedInFormHeader ? "; the download stops inside the header of one more." : ".");
}

void writeIndexToWrite(const MovieReport& report, ReportWriter& out) {
  if (report.formStarts.empty()) {
    const std::int64_t indexOffset = std::int64_t{report.moviBase} + report.newMoviSize;
    out.line("Rebuild would write a ", report.indexSize, "-byte index at offset ", indexOffset, ", movie list size ",
             report.newMoviSize, ", file size ", indexOffset + report.indexSize + report.recordSize, '.');
  } else if (report.rebuildChangesNothing) {
    out.line("Rebuild would change nothing: every form is whole and indexed.");
  } else {
    out.line("Rebuild would write ", report.standardIndexes, report.standardIndexes == 1 ? " standard index" : " standard indexes",
             report.indexSize > 0 && report.formStarts.size() == 1 ? " and an idx1" : "", ", ", report.indexSize,
             " bytes at offset ", report.appendAt, ", file size ", report.fileSizeAfter, '.');
  }
}

void writeFigures(const MovieReport& report, ReportWriter& out) {
  out.line("Movie list at offset ", report.moviBase, ", declared size ", report.declaredMoviSize, '.');
  writeForms(report, out);
  writeUnwrittenSpace(report, out);
  writeDamage(report, out);
  out.line("Complete chunks: ", report.completeChunks, ", key frames: ", report.keyFrames, '.');
  for (const auto& kind : report.chunkKinds) {
    out.line("Chunk ", printableId(kind.id), ": ", kind.count, ", key frames: ", kind.keyFrames, '.');
  }
  if (report.hiddenStretches > 0) {
    out.line("Rebuild would hide ", report.hiddenBytes, " bytes in ", report.hiddenStretches,
             report.hiddenStretches == 1 ? " stretch" : " stretches", " behind JUNK headers, keeping ", report.keptBytes,
             " downloaded bytes for the strip.");
  } else {
    out.line("Rebuild would hide nothing.");
  }
  writeIndexToWrite(report, out);
  if (report.bytesBehindMovieList > 0) {
    out.line("Index present: ", report.bytesBehindMovieList, " bytes behind the movie list.");
  } else {
    out.line("Index present: no, nothing behind the movie list.");
  }
}

std::string countName(const MovieReport::HeaderCount& count) {
  using Field = HeaderCountChange::Field;
  switch (count.field) {
    case Field::TotalFrames: return "Header total frames";
    case Field::OpenDmlTotalFrames: return "OpenDML total frames";
    case Field::StreamLength: break;
  }
  return "Stream " + std::to_string(count.stream) + " (" + printableId(count.streamType) + ") length";
}

void writeWriteRefusal(const MovieReport& report, ReportWriter& out) {
  if (report.writeRefusal != 0) {
    out.line("Rebuild could not open the file for writing: ", systemErrorText(report.writeRefusal), '.');
  }
}

void writeHeaderCounts(const MovieReport& report, ReportWriter& out) {
  if (!report.headerCountsUsable) out.line("Header counts: no usable header list, a rebuild sets none.");
  for (const auto& count : report.headerCounts) {
    if (count.afterRebuild == count.now) {
      out.line(countName(count), ": ", count.now, ", a rebuild keeps it.");
    } else {
      out.line(countName(count), ": ", count.now, ", a rebuild would set ", count.afterRebuild, '.');
    }
  }
  if (report.recordSize > 0) {
    out.line("Rebuild would write a ", report.recordSize, "-byte restore record behind the index.");
  }
  if (report.restoreRecordFields > 0) {
    out.line("Restore record: present, ", report.restoreRecordFields, " original values.");
  } else {
    out.line("Restore record: none.");
  }
}

FileOutcome writeReport(const MovieReport& report, PrefixedLog& log) {
  ReportWriter writer(log);
  writer.line("AVI file of ", report.fileSize, " bytes.");
  if (report.verdict == Verdict::InvalidChunkSize) {
    writer.line("Invalid chunk size: a rebuild would change nothing.");
    return FileOutcome::Stopped;
  }
  if (report.verdict == Verdict::InterruptedRebuild) {
    writer.line("Interrupted rebuild: a rebuild or strip first cuts the file back to the download's ", report.downloadEnd,
                " bytes.");
    return FileOutcome::Stopped;
  }
  if (report.verdict == Verdict::DataBehindUnwrittenSpace) {
    writeUnwrittenSpace(report, writer);
    writer.line("Downloaded data behind unwritten space: a rebuild would change nothing.");
    return FileOutcome::Stopped;
  }
  if (report.verdict == Verdict::SuperIndexFull) {
    writeForms(report, writer);
    writer.line("No room in the super index for the new indexes: a rebuild would change nothing.");
    return FileOutcome::Stopped;
  }
  writeFigures(report, writer);
  writeHeaderCounts(report, writer);
  writeWriteRefusal(report, writer);
  return FileOutcome::Done;
}

}  // namespace

FileOutcome checkFile(TIndexWork& work, const std::string& file, std::ostream& out) {
  PrefixedLog log(file, out);
  const MovieReport report = InspectMovie(work, file);
  FileOutcome outcome = FileOutcome::Stopped;
  if (report.refusal.empty()) {
    outcome = writeReport(report, log);
  } else {
    log.insertFirstLine(report.refusal);
  }
  // Whatever a rebuild or strip would do, while another program writes the file it does nothing.
  if (!work.SourceFile.otherWriter().found) return outcome;
  log.insertFirstLine(FileInUseLine(work.SourceFile.otherWriter()));
  return FileOutcome::Stopped;
}

}  // namespace sembrik::cli
