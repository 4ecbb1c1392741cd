// Every file operation of a rebuild and a strip is failed in turn, with a system error and,
// for writes, with a full disk. Whatever fails, the error must surface, no temporary file may
// stay behind, no movie data may be lost, and a clean second run must give the result of a
// run that never failed.

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "engine/index_engine.h"
#include "engine/io/little_endian.h"
#include "tests/support/open_dml_movie.h"
#include "tests/support/failing_file_system.h"
#include "tests/support/operation_run.h"
#include "tests/support/recording_log.h"
#include "tests/support/scratch_dir.h"

namespace sembrik {
namespace {

using namespace test;
using Kind = FailingFileSystem::Operation;

const Bytes kKeyChunk = chunk("00dc", raw({9, 1, 2, 3, 4}));
const Bytes kAudioChunk = chunk("01wb", raw({0xFF, 0xFB, 0x90, 0x00}));
const Bytes kTwoChunks = join({kKeyChunk, kAudioChunk});

// Enough small chunks that the index fills more than one copy block, cut inside the last one.
Bytes manyChunksCut() {
  Bytes chunks;
  for (int i = 0; i < 2100; ++i) {
    const Bytes next = chunk(i % 2 ? "00dc" : "01wb", raw({i % 3 ? 1 : 9, 0}));
    chunks.insert(chunks.end(), next.begin(), next.end());
  }
  return join({movieHead(100000), chunks, chunkHeader("00dc", 64), zeros(9)});
}

// A header list whose counts claim the whole movie, so that a rebuild lowers them and writes a
// restore record; cut inside the third chunk.
Bytes countedHead(std::int32_t moviSize) {
  const Bytes headers = list("hdrl", join({mainHeader(50), countedStreamList("vids", 50, 0),
                                           countedStreamList("auds", 900, 2), openDmlList(50)}));
  return riffAvi(join({headers, text("LIST"), le32(moviSize), text("movi")}), 5000);
}

Bytes countedCut() { return join({countedHead(5000), kTwoChunks, chunkHeader("00dc", 4000), zeros(40)}); }

Bytes rebuiltWithRecord() { return runOn(Operation::Rebuild, countedCut()).file; }

struct Fixture {
  const char* name;
  Bytes input;
};

// An AVI 2.0 movie of three forms cut short at the place given, as a download stops.
Bytes openDmlCut(bool audio, std::int64_t (*where)(const OpenDmlMovie&)) {
  const OpenDmlMovie movie = makeOpenDmlMovie({.forms = 3, .framesPerForm = 3, .audio = audio});
  return Bytes(movie.bytes.begin(), movie.bytes.begin() + where(movie));
}

const std::vector<Fixture>& fixtures() {
  static const std::vector<Fixture> all = {
      {"WorkedCase", join({movieHead(100), kTwoChunks, chunkHeader("00dc", 20), raw({1, 2, 3})})},
      {"CompleteWithIndex", join({movieHead(30), kTwoChunks, idx1({{"00dc", 0, 4, 5}, {"01wb", 0x10, 18, 4}}), text("JUNKtail")})},
      {"CutInsideChunkData", join({movieHead(5000), kTwoChunks, chunkHeader("00dc", 4000), zeros(40)})},
      {"NoCompleteChunk", join({movieHead(5000), chunkHeader("00dc", 50), raw({9, 1})})},
      {"SizeNeverFilledIn", join({movieHead(0), kTwoChunks, chunkHeader("00dc", 90), zeros(3)})},
      {"DataEndsAtChunkBoundary", join({movieHead(5000), kTwoChunks})},
      {"EmptyChunkBeforeTheCut",
       join({movieHead(100), kKeyChunk, chunkHeader("JUNK", 0), chunkHeader("\x09" "0dc", 40), zeros(5)})},
      {"InvalidChunkSize", join({movieHead(100), chunkHeader("01wb", -8), zeros(20)})},
      {"DamagedStretch", join({movieHead(5000), kTwoChunks, Bytes(31, 0xA5), kTwoChunks, kTwoChunks, chunkHeader("00dc", 90), zeros(3)})},
      {"IndexBeyondOneCopyBlock", manyChunksCut()},
      {"CountsClaimMore", countedCut()},
      {"CountsClaimMoreNoChunkCut", join({countedHead(5000), kTwoChunks})},
      {"CountsClaimMoreOldIndexBehind",
       join({countedHead(30), kTwoChunks, idx1({{"00dc", 0, 4, 5}, {"01wb", 0, 18, 4}, {"00dc", 0, 30, 4}}), text("JUNKtail")})},
      {"RebuiltWithRecord", rebuiltWithRecord()},
      {"FullSizeInAFormEndingThere",
       riffAvi(join({list("hdrl", {}), chunkHeader("LIST", 4 + 26 + 4008 + 16384), text("movi"), kTwoChunks,
                     chunk("00dc", Bytes(4000, 9)), zeros(16384)}))},
      {"WholeListInAFormEndingThere", riffAvi(join({list("hdrl", {}), list("movi", kTwoChunks)}))},
      {"OpenDmlCutInTheFirstForm", openDmlCut(true, [](const OpenDmlMovie& m) { return m.chunks[3].position + 7; })},
      {"OpenDmlCutInTheLastForm", openDmlCut(true, [](const OpenDmlMovie& m) { return m.chunks.back().position + 9; })},
      {"OpenDmlCutInAFormHeader", openDmlCut(false, [](const OpenDmlMovie& m) { return m.formStarts[2] + 6; })},
      {"FullSizeWithGapAndUnwrittenTail",
       join({movieHead(4 + 20008 + 12724 + 2016 + 16384), chunk("00dc", Bytes(20000, 9)), zeros(12724),
             chunk("01wb", Bytes(1000, 0x22)), chunk("00dc", Bytes(1000, 0x33)), zeros(16384)})},
  };
  return all;
}

struct FaultMode {
  const char* name;
  int systemError;  // 0: a short write
  int code;         // the run-time code that must surface
};

const FaultMode kSystemError{"EIO", EIO, 5};
const FaultMode kWriteModes[] = {{"ENOSPC", ENOSPC, kDiskFull}, {"short write", 0, kDiskFull}};

// Every byte as before or as after, and the length one of the two: a run that stopped midway
// through putting values back.
bool eachByteAsBeforeOrAfter(const Bytes& before, const Bytes& after, const Bytes& file) {
  if (file.size() != before.size() && file.size() != after.size()) return false;
  for (std::size_t i = 0; i < file.size(); ++i) {
    const bool asBefore = i < before.size() && file[i] == before[i];
    const bool asAfter = i < after.size() && file[i] == after[i];
    if (!asBefore && !asAfter) return false;
  }
  return true;
}

bool logSaysDone(const std::vector<std::string>& log) { return !log.empty() && log.front() == messages::kDone; }

// Nothing downloaded is lost, wherever a rebuild stopped: what it left is the download again, or
// a strip of it gives what a strip of the finished file gives (the download itself, where the
// rebuild kept it all).
void expectDownloadKept(const Bytes& input, const Outcome& clean, const Bytes& after) {
  if (!logSaysDone(clean.log)) {
    EXPECT_EQ(after, input) << "a refused file must not change";
    return;
  }
  if (after == input) return;
  const Bytes stripped = runOn(Operation::Strip, after).file;
  EXPECT_TRUE(stripped == input || stripped == runOn(Operation::Strip, clean.file).file) << "downloaded data lost";
}

// Each fixture through either way of reading the file: blocks, or a mapping whose failing pages
// raise a real bus error.
using TableCase = std::tuple<std::size_t, Operation, ReadWay>;

class EveryFailingCall : public ::testing::TestWithParam<TableCase> {};

TEST_P(EveryFailingCall, SurfacesLeavesNoTemporaryFileAndASecondRunCompletes) {
  const auto& [fixtureIndex, operation, way] = GetParam();
  const Bytes& input = fixtures()[fixtureIndex].input;

  FailingFileSystem counting(way);
  Outcome clean;
  {
    ScratchDir dir;
    clean = runIn(dir, operation, dir.write("movie.avi", input), counting);
  }
  ASSERT_FALSE(counting.failed());
  ASSERT_EQ(clean.errorCode, 0);
  ASSERT_EQ(clean.folder, std::vector<std::string>{"movie.avi"});

  int faults = 0;
  for (int k = 0; k < static_cast<int>(Kind::Count); ++k) {
    const Kind kind = static_cast<Kind>(k);
    std::vector<FaultMode> modes{kSystemError};
    if (kind == Kind::Write) modes.insert(modes.end(), std::begin(kWriteModes), std::end(kWriteModes));
    for (int nth = 1; nth <= counting.calls(kind); ++nth) {
      for (const FaultMode& mode : modes) {
        SCOPED_TRACE(testing::Message() << FailingFileSystem::name(kind) << " call " << nth << " of "
                                        << counting.calls(kind) << " fails with " << mode.name);
        ScratchDir dir;
        const std::string path = dir.write("movie.avi", input);
        FailingFileSystem failing(way);
        failing.failAt(kind, nth, mode.systemError);
        const Outcome failed = runIn(dir, operation, path, failing);
        ASSERT_TRUE(failing.failed());
        ++faults;

        if (kind == Kind::Open || kind == Kind::Create) {
          const std::string line =
              kind == Kind::Open
                  ? std::string(messages::kCannotOpenForWriting) + systemErrorText(mode.systemError) + '.'
                  : std::string(messages::kCannotCreateTemp);
          EXPECT_EQ(failed.log, std::vector<std::string>{line});
          EXPECT_EQ(failed.errorCode, 0);
          EXPECT_EQ(failed.file, input);
        } else {
          EXPECT_EQ(failed.errorCode, mode.code);
          EXPECT_FALSE(logSaysDone(failed.log));
        }
        EXPECT_EQ(failed.folder, std::vector<std::string>{"movie.avi"});
        if (operation == Operation::Rebuild) {
          expectDownloadKept(input, clean, failed.file);
        } else {
          EXPECT_TRUE(eachByteAsBeforeOrAfter(input, clean.file, failed.file));
        }

        TIndexWork work;
        RecordingLog log;
        runOperation(operation, work, path, log);
        EXPECT_EQ(readFile(path), clean.file) << "second run differs from an uninterrupted one";
        EXPECT_EQ(dir.names(), std::vector<std::string>{"movie.avi"});
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
  RecordProperty("faults", faults);
}

std::string caseName(const ::testing::TestParamInfo<TableCase>& info) {
  const auto& [fixtureIndex, operation, way] = info.param;
  return std::string(operation == Operation::Rebuild ? "Rebuild_" : "Strip_") + fixtures()[fixtureIndex].name +
         (way == ReadWay::Mapped ? "_Mapped" : "");
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EveryFailingCall,
                         ::testing::Combine(::testing::Range<std::size_t>(0, fixtures().size()),
                                            ::testing::Values(Operation::Rebuild, Operation::Strip),
                                            ::testing::Values(ReadWay::Blocks, ReadWay::Mapped)),
                         caseName);

}  // namespace
}  // namespace sembrik
