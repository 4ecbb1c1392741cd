#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/codecs/stream_headers.h"

namespace sembrik {

// The ways of telling a key frame from the first bytes of a chunk.
enum class CodecFamily {
  Unknown,       // no stream, or a codec not known here
  Mpeg4Part2,    // Xvid, DivX 4 and later ...: the first VOP's coding type
  MsMpeg4,       // MS-MPEG-4 v2 and v3, WMV 7: the picture type in the first two bits
  H264,          // an IDR slice among the first NAL units
  MpegVideo,     // MPEG-1 and MPEG-2: the first picture's coding type
  H263,          // H.263 and H.263+: the picture header's coding type
  SorensonH263,  // Flash video's H.263: its picture header's type
  Wmv8,          // the picture type in the first bit
  Vp8,           // the frame tag's key-frame bit
  Vp9,           // the uncompressed header's frame type
  Av1,           // the first frame header's frame type
  Theora,        // the frame type bit of a data packet
  Svq1,          // the frame type behind the picture code
  Zmbv,          // the intra bit of the first byte
  RangeCoded,    // FFV1 and Snow: the range-coded key-frame bit
  Cinepak,       // the first strip's id
  IntraOnly,     // Motion JPEG, DV, uncompressed and lossless intra codecs: every frame
  Audio,         // every chunk with data, as writers flag them
};

// The family of a stream, from its bitmap header's compression code where there is one,
// else from the handler code. Codes are compared without regard to case.
CodecFamily codecFamilyOf(const StreamHeader& stream);

// The codec family behind each movie chunk id.
class StreamCodecs {
public:
  explicit StreamCodecs(const std::vector<StreamHeader>& streams);

  // The family of the stream that a chunk id names by its two digits and frame suffix (dc or
  // db for video, wb for audio); Unknown for any other chunk.
  CodecFamily ofChunk(const std::array<char, 4>& id) const;

  // True when the chunk is a frame of a codec that never writes 16 KiB of zero bytes: start
  // codes, markers and emulation prevention keep long zero runs out of MPEG-4, H.264 and JPEG
  // bitstreams, where black pictures of uncompressed or lossless codecs are zeros indeed.
  bool neverHoldsZeroBlocks(const std::array<char, 4>& id) const;

  // False when a frame of the chunk's stream must open with a mark its first bytes lack: a start
  // code for MPEG-4 Part 2, H.264 and MPEG video, a start of image for Motion JPEG. Frames of a
  // few bytes (a packed bitstream's placeholders) and every other chunk agree.
  bool frameMarkAgrees(const std::array<char, 4>& id, std::span<const std::uint8_t> firstBytes) const;

  // False when a frame or audio chunk is larger than its stream header announced for the
  // stream's largest chunk: such a chunk came from another file. Unannounced sizes always fit.
  bool sizeFits(const std::array<char, 4>& id, std::uint32_t size) const;

private:
  std::vector<CodecFamily> families_;
  std::vector<std::uint32_t> largestChunks_;
  std::vector<bool> motionJpeg_;
};

}  // namespace sembrik
