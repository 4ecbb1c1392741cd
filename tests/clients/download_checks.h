#pragma once

// What a partial download must look like once rebuilt, judged against the complete movie and the
// download itself.
//
// What the client wrote is read off the bytes: a chunk of the complete movie counts as wholly
// written when it lies inside the partial file and all its bytes there equal the movie's, since
// what a client has not written reads as zeros. Where the movie itself has zeros this claims too
// much only for a chunk whose last bytes are zeros, and such a chunk, when that run of zeros goes
// on into unwritten space (bytes that differ from the movie, or the file's end), may go
// unindexed either way: no reader can tell it from an unwritten one.

#include <string>
#include <vector>

#include "tests/movies/avi_layout.h"
#include "tests/support/avi_bytes.h"

namespace sembrik::test {

struct ChunkWritten {
  MovieChunk chunk;
  bool written = false;
  bool mayGoUnindexed = false;
};

std::vector<ChunkWritten> chunksWritten(const Bytes& movie, const Bytes& partial);

// What the rebuilt file's index holds, as the player finds it; empty when there is none.
struct FoundIndex {
  std::int64_t moviBase = 0;
  bool present = false;
  std::vector<IndexRecord> entries;
};
FoundIndex indexOf(const Bytes& rebuilt);

// Every index entry names a wholly written chunk of the movie, each once, with its id and size,
// and its bytes in the rebuilt file are the movie's; every wholly written chunk is indexed.
// Gives the faults found, one line each; empty when there are none.
std::vector<std::string> indexFaults(const Bytes& movie, const std::vector<ChunkWritten>& chunks,
                                     const Bytes& rebuilt, const FoundIndex& index);

// ffprobe reads, per stream, exactly the indexed chunks that hold data.
std::vector<std::string> packetFaults(const std::string& rebuiltPath, const FoundIndex& index);

// The lines of a run's error output that the complete movie's run did not print, with the
// decoder addresses ("@ 0x...") taken out, as they differ from run to run.
std::vector<std::string> newErrorLines(const std::string& movieErrors, const std::string& rebuiltErrors);

// Where a seek lands in the middle of what the index holds: the time of its middle video chunk,
// counted among the movie's video chunks; negative when it holds none.
double middleOfIndexedVideo(const Bytes& movie, const FoundIndex& index, int framesPerSecond);

// Where two files first differ, or "" when they are equal, sizes included.
std::string firstDifference(const Bytes& expected, const Bytes& actual);

}  // namespace sembrik::test
