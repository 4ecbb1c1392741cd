/*
 * Checks which entries of a rebuilt AVI index carry the key frame flag, for a table of codecs,
 * damaged frames and chunks that belong to no known stream. Movies without an index are put
 * together in memory from hand-made frame bytes and rebuilt, and the flags are read back out of
 * the index appended behind the input. The table's inputs also go through an inspection, whose key
 * frame count must agree, and the rebuilt files through a second rebuild, which must change
 * nothing. Two further tests cut a movie inside its last chunk and count the reads spent on chunks
 * that lie far apart.
 */
#include <gtest/gtest.h>

#include "engine/index_engine.h"
#include "engine/io/little_endian.h"
#include "engine/io/read_buffer.h"
#include "tests/support/failing_file_system.h"
#include "tests/support/operation_run.h"
#include "tests/support/scratch_dir.h"

namespace sembrik {
namespace {

using namespace test;

// The key frame flag of an idx1 entry. The flags are compared as whole values, so an entry that is
// not a key frame must be exactly 0, not merely lack this bit.
constexpr std::uint32_t K = 0x10;
// The whole log is compared with this, the closing line in front, so an additional warning or a
// different order fails a test as well.
const std::vector<std::string> kRebuilt = {" Done.", " Rebuilding index..."};

// The same code goes into the stream header's handler and the bitmap format's compression, so
// these cases do not tell which of the two decided. The "handler alone" case builds its list
// without a bitmap format for that reason.
Bytes video(std::string_view compression) {
  return list("strl", join({streamHeader("vids", compression), bitmapFormat(compression)}));
}
// The view is given its length of 4, because a view made from the plain literal would end at the
// first zero byte and be empty.
Bytes audio() {
  return list("strl", join({streamHeader("auds", std::string_view("\0\0\0\0", 4)), chunk("strf", zeros(18))}));
}

// No index is put behind the movie list, so the size of the returned bytes is also the offset at
// which a rebuild starts its index. The tests pass input.size() to indexFlags on that ground.
Bytes movie(const Bytes& streamLists, const Bytes& movieChunks) {
  return riffAvi(join({list("hdrl", join({chunk("avih", zeros(56)), streamLists})), list("movi", movieChunks)}));
}

// The flags of the index a rebuild writes at indexStart, as many entries as its header claims
// and the file holds.
std::vector<std::uint32_t> indexFlags(const Outcome& outcome, std::size_t indexStart) {
  // Stays empty when not even the 8-byte chunk header fits, so a missing index shows up as a
  // failed comparison instead of a read past the end of the file.
  std::vector<std::uint32_t> flags;
  if (indexStart + 8 > outcome.file.size()) return flags;
  // Seven entries give a size field of 7 * 16 = 112, so the index ends at indexStart + 120. The
  // value is taken as unsigned 32 bits: a size with its top bit set then counts as very large, and
  // the loop is held by the file's size instead.
  const std::size_t indexEnd = indexStart + 8 + static_cast<std::uint32_t>(loadFileInteger(&outcome.file[indexStart + 4]));
  // The smaller of the two ends applies, and an entry counts only if its full 16 bytes lie before
  // it. A partial entry at the end is dropped, which makes the number of flags differ from the
  // expected one.
  for (std::size_t entry = indexStart + 8; entry + 16 <= std::min(outcome.file.size(), indexEnd); entry += 16) {
    // An entry opens with its four-byte chunk id; the flags are the second field, hence the offset
    // of 4.
    flags.push_back(static_cast<std::uint32_t>(loadFileInteger(&outcome.file[entry + 4])));
  }
  return flags;
}

// Counts key frames through InspectMovie, a second way to the same rule: it gets the input that
// has no index yet, so its count has to come from the chunks themselves. The scratch directory
// lives until the function returns, so the file is there for the whole inspection.
std::int64_t keyFramesInspected(const Bytes& input) {
  ScratchDir dir;
  dir.write("movie.avi", input);
  TIndexWork work;
  return InspectMovie(work, "movie.avi").keyFrames;
}

// Frames as encoders write them, cut down to the bytes that matter.
const Bytes kMpeg4Headers = raw({0, 0, 1, 0xB0, 0x03, 0, 0, 1, 0xB5, 0x09, 0, 0, 1, 0x00, 0, 0, 1, 0x20, 0x00, 0xBC,
                                 0x04, 0x06, 0xC4, 0x00, 0x17, 0x30, 0x20, 0x40, 0x61, 0x46, 0x3F, 0, 0, 1, 0xB2,
                                 'X', 'v', 'i', 'D', '0', '0', '6', '9'});
// The coding type is the top two bits of the byte behind the start code 00 00 01 B6. Here 0x11 is
// 00 01 0001 in binary, type 0, intra; 0x53, 0x93 and 0xD3 below begin with 01, 10 and 11 for
// predicted, bidirectional and sprite.
const Bytes kIntraVop = raw({0, 0, 1, 0xB6, 0x11, 0x84, 0x35, 0x84, 0x70});
const Bytes kPredictedVop = raw({0, 0, 1, 0xB6, 0x53, 0x81, 0xCC, 0x2D, 0xD1});
const Bytes kBidirectionalVop = raw({0, 0, 1, 0xB6, 0x93, 0x81, 0x92, 0x9C, 0x87});
const Bytes kSpriteVop = raw({0, 0, 1, 0xB6, 0xD3, 0x81, 0x92, 0x9C, 0x87});

// The low five bits of the byte behind a start code give the NAL unit type: 0x67 is 7, a sequence
// parameter set, 0x68 is 8, a picture parameter set, 0x65 is 5, an IDR slice, and 0x41 is 1, a
// non-IDR slice.
const Bytes kSps = raw({0, 0, 0, 1, 0x67, 0xF4, 0x00, 0x0A, 0x91, 0x9B, 0x28, 0x8F, 0x60});
const Bytes kPps = raw({0, 0, 0, 1, 0x68, 0xEB, 0xE3, 0xC4, 0x48, 0x44});
const Bytes kIdrSlice = raw({0, 0, 1, 0x65, 0x88, 0x84, 0x00, 0x33, 0xFF});
// Same slice type behind a four-byte start code. Both lengths occur in the cases, so a search that
// knows only one of them, or takes the type from a fixed offset, fails.
const Bytes kIdrSliceLongStartCode = raw({0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00, 0x33});
const Bytes kNonIdrSlice = raw({0, 0, 0, 1, 0x41, 0x9A, 0x21, 0x6C, 0x42});
// The filler has no zero byte, so no start code can turn up inside the payload by accident and the
// next one belongs to the unit that follows. The unit takes payload + 5 bytes.
Bytes sei(std::size_t payload) { return join({raw({0, 0, 1, 0x06, 0x05}), Bytes(payload, 'A')}); }

const Bytes kMp3Frame = raw({0xFF, 0xFB, 0x90, 0x00});
const Bytes kJpegFrame = raw({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10});

// MPEG-1 and MPEG-2: sequence header (with an MPEG-2 extension), group of pictures, then pictures
// whose coding type follows a 10-bit temporal reference: 1 intra, 2 predicted, 3 bidirectional,
// 4 DC-only, 0 forbidden.
const Bytes kMpeg1Headers = raw({0, 0, 1, 0xB3, 0x04, 0x00, 0x30, 0x13, 0xFF, 0xFF, 0xE0, 0x18,
                                 0, 0, 1, 0xB8, 0x00, 0x08, 0x00, 0x40});
const Bytes kMpeg2Headers = raw({0, 0, 1, 0xB3, 0x04, 0x00, 0x30, 0x23, 0xFF, 0xFF, 0xE0, 0x18, 0, 0, 1, 0xB5,
                                 0x14, 0x8A, 0x00, 0x01, 0x00, 0x00, 0, 0, 1, 0xB8, 0x00, 0x08, 0x00, 0x40});
// The type is found in bits 3 to 5 of the second byte behind the start code. Here 0x0F is 00 001
// 111, type 1; the pictures below use 0x57 (01 010 111, type 2), 0x5F (type 3), 0x67 (type 4) and
// 0x07 (type 0).
const Bytes kIntraPicture = raw({0, 0, 1, 0x00, 0x00, 0x0F, 0xFF, 0xF8, 0, 0, 1, 0x01});
const Bytes kPredictedPicture = raw({0, 0, 1, 0x00, 0x00, 0x57, 0xFF, 0xF9, 0, 0, 1, 0x01});
const Bytes kBidirectionalPicture = raw({0, 0, 1, 0x00, 0x00, 0x5F, 0xFF, 0xFB, 0xB8, 0, 0, 1});
const Bytes kDcOnlyPicture = raw({0, 0, 1, 0x00, 0x00, 0x67, 0xFF, 0xF8});
const Bytes kForbiddenTypePicture = raw({0, 0, 1, 0x00, 0x00, 0x07, 0xFF, 0xF8});
// Filled with a non-zero byte for the same reason as sei(): the search must cross the filler
// without meeting a start code in it.
Bytes userData(std::size_t length) { return join({raw({0, 0, 1, 0xB2}), Bytes(length, 'u')}); }

// H.263: picture start code, temporal reference, then PTYPE with the coding type (0 intra) of a
// standard picture size, or PLUSPTYPE with its picture type code (0 intra, 1 predicted, 3 B).
const Bytes kH263Intra = raw({0x00, 0x00, 0x80, 0x02, 0x04, 0x04, 0x26, 0x20});
// Differs from the intra picture where it counts in the fifth byte: 0x06 is 000 001 1 0, three
// option bits, size format 1, then coding type 1. In 0x04 the same place holds 0, intra.
const Bytes kH263Predicted = raw({0x00, 0x00, 0x80, 0x06, 0x06, 0x02, 0x21, 0x45});
// The marker bit is the second lowest bit of the fourth byte: set in 0x02 above, clear here. The
// type bit still says intra, so only a check of the marker keeps this frame from being flagged.
const Bytes kH263NoMarkerBit = raw({0x00, 0x00, 0x80, 0x00, 0x04, 0x04, 0x26, 0x20});
// The size format bits of the fifth byte are 000, while the type bit still reads as intra.
const Bytes kH263ForbiddenFormat = raw({0x00, 0x00, 0x80, 0x02, 0x00, 0x04, 0x26, 0x20});
// Format bits 111 in 0x1C announce PLUSPTYPE. With the optional part present, the picture type
// falls into the eighth byte, which is why the cut-off case keeps 7 bytes of this frame: enough to
// look like an intra picture, too few to hold its type.
const Bytes kH263PlusIntra = raw({0x00, 0x00, 0x80, 0x02, 0x1C, 0xE8, 0x21, 0x00, 0x10, 0x83});
const Bytes kH263PlusPredicted = raw({0x00, 0x00, 0x80, 0x06, 0x1C, 0xE8, 0x21, 0x04, 0x90, 0x83});
// Without the optional part the picture type moves up into the sixth byte: 0x00 has 000 in its
// second to fourth bits, intra, and 0x30 below has 011, type 3.
const Bytes kH263PlusIntraNoOptionalPart = raw({0x00, 0x00, 0x80, 0x16, 0x1C, 0x00, 0x48});
const Bytes kH263PlusBidirectional = raw({0x00, 0x00, 0x80, 0x16, 0x1C, 0x30, 0x48});
// The type still reads as intra here; the last bits of the field are 000 where the frames above
// have 001.
const Bytes kH263PlusBadReservedBits = raw({0x00, 0x00, 0x80, 0x16, 0x1C, 0x00, 0x08});
// 0x1D followed by 0x00 makes the three-bit update field 010, that is 2, where the frames above
// have 0 or 1.
const Bytes kH263PlusBadUpdateField = raw({0x00, 0x00, 0x80, 0x16, 0x1D, 0x00, 0x48});

// Sorenson H.263: start code, version, temporal reference, size (64x48 given in 8-bit fields, or
// a standard size), picture type: 0 intra, 1 predicted, 2 disposable.
const Bytes kSorensonIntra = raw({0x00, 0x00, 0x84, 0x00, 0x20, 0x18, 0x11, 0x9D, 0x88});
// The type is the two bits behind the top bit of the seventh byte: 0x31 is 0 01 10001, type 1,
// against 0x11 (type 0) above and 0x51 (type 2) below.
const Bytes kSorensonPredicted = raw({0x00, 0x00, 0x84, 0x04, 0x20, 0x18, 0x31, 0x04, 0x2C});
const Bytes kSorensonDisposable = raw({0x00, 0x00, 0x84, 0x04, 0x20, 0x18, 0x51, 0x80});
// A standard size carries no width and height, so the type comes two bytes earlier, in the fifth
// byte: 0x91 is 1 00 10001, type 0, and 0xB1 below is 1 01 10001, type 1.
const Bytes kSorensonIntraStandardSize = raw({0x00, 0x00, 0x80, 0x0E, 0x91, 0x80});
const Bytes kSorensonPredictedStandardSize = raw({0x00, 0x00, 0x80, 0x0E, 0xB1, 0x80});
// This frame and the next keep the type bits of an intra picture, so a rule that skipped the
// checks on version and size would flag them.
const Bytes kSorensonBadVersion = raw({0x00, 0x00, 0x88, 0x04, 0x20, 0x18, 0x11, 0x80});
const Bytes kSorensonZeroWidth = raw({0x00, 0x00, 0x84, 0x04, 0x00, 0x18, 0x11, 0x80});

// One movie and the flags its index must have, one value per index entry in file order. The first
// two digits of a chunk id pick the stream by its place in streams, counted from 0, so the order
// in which the lists are joined matters.
struct FlagCase {
  const char* name;
  Bytes streams;
  Bytes chunks;
  std::vector<std::uint32_t> flags;
};

// A chunk is judged by its stream's codec only if its id names that stream and fits its kind. In
// the side chunk case a JPEG frame under 01dc gets 0 because stream 1 is audio, and the "rec "
// list takes a single entry with flag 0 although the frame inside would be a key frame. Where no
// codec rule applies, a first byte of 0x09 gives a key frame. Where one applies, that byte has no
// say: the Snow chunk starting with 0x09 expects 0.
TEST(KeyFrameRule, FlagsByTheStreamsCodecAndTheChunksFirstBytes) {
  // Several cases put a second frame behind a chunk that lacks one, so a search running over the
  // chunk's end would flag the wrong entry. The H.264 cases bracket how far a search goes: behind
  // parameter sets of 13 and 10 bytes and a SEI of 705, the IDR slice at offset 728 is found,
  // while one at 13 + 5005 = 5018 is not. For FFV1 the pairs 7F 80 and 7F 7F stand on either side
  // of the limit between key frame and other frame.
  const FlagCase cases[] = {
      {"MPEG-4: intra VOP behind sequence, layer and user data headers", video("xvid"),
       chunk("00dc", join({kMpeg4Headers, kIntraVop})), {K}},
      {"MPEG-4: predicted, bidirectional and sprite VOPs", video("XVID"),
       join({chunk("00dc", kPredictedVop), chunk("00dc", kBidirectionalVop), chunk("00dc", kSpriteVop)}), {0, 0, 0}},
      {"MPEG-4: packed frames go by their first VOP", video("DX50"),
       join({chunk("00dc", join({kPredictedVop, kBidirectionalVop})),
             chunk("00dc", join({kMpeg4Headers, kIntraVop, kBidirectionalVop}))}),
       {0, K}},
      {"MPEG-4: headers and no VOP; the intra VOP behind the chunk is not its own", video("XVID"),
       join({chunk("00dc", kMpeg4Headers), chunk("00dc", kIntraVop)}), {0, K}},
      {"MPEG-4: intra VOP behind 300 bytes of user data", video("XVID"),
       chunk("00dc", join({kMpeg4Headers, Bytes(300, 'u'), kIntraVop})), {K}},
      {"MPEG-4 known by the handler alone, in lower case", list("strl", streamHeader("vids", "divx")),
       join({chunk("00dc", join({kMpeg4Headers, kIntraVop})), chunk("00dc", kPredictedVop)}), {K, 0}},

      {"MS-MPEG-4 v3: intra frames 0x07 and 0x0B, a predicted one", video("DIV3"),
       join({chunk("00dc", raw({0x07, 0x7B, 0xA1, 0x01})), chunk("00dc", raw({0x0B, 0x7B, 0xA1})),
             chunk("00dc", raw({0x45, 0xF4, 0x10, 0x03}))}),
       {K, K, 0}},
      {"MS-MPEG-4 v2 and WMV 7", join({video("MP42"), video("wmv1")}),
       join({chunk("00dc", raw({0x07, 0x75, 0x7F})), chunk("00dc", raw({0x45, 0x31, 0x60})),
             chunk("01dc", raw({0x05, 0x72, 0x8C})), chunk("01dc", raw({0x45, 0x7A, 0x08}))}),
       {K, 0, K, 0}},
      {"MS-MPEG-4 v1 frames open with a start code: the rule for unknown codecs", video("MPG4"),
       join({chunk("00dc", raw({0, 0, 1, 0, 0x40})), chunk("00dc", raw({0x09, 0, 1, 0}))}), {0, K}},

      {"H.264: IDR slice behind parameter sets", video("H264"),
       chunk("00dc", join({kSps, kPps, kIdrSliceLongStartCode})), {K}},
      {"H.264: IDR slice behind parameter sets and a SEI of 700 bytes", video("H264"),
       chunk("00dc", join({kSps, kPps, sei(700), kIdrSlice})), {K}},
      {"H.264: non-IDR slice; IDR slice alone; IDR slice behind a non-IDR one", video("avc1"),
       join({chunk("00dc", kNonIdrSlice), chunk("00dc", kIdrSliceLongStartCode),
             chunk("00dc", join({kNonIdrSlice, kIdrSlice}))}),
       {0, K, K}},
      {"H.264: parameter sets alone; the IDR slice behind the chunk is not its own", video("X264"),
       join({chunk("00dc", join({kSps, kPps})), chunk("00dc", kIdrSlice)}), {0, K}},
      {"H.264: an IDR slice 5000 bytes in is past the bounded look", video("H264"),
       chunk("00dc", join({kSps, sei(5000), kIdrSlice})), {0}},

      {"MPEG-1: intra picture behind sequence and group headers; predicted, bidirectional, DC-only pictures",
       video("mpg1"),
       join({chunk("00dc", join({kMpeg1Headers, kIntraPicture})), chunk("00dc", kPredictedPicture),
             chunk("00dc", kBidirectionalPicture), chunk("00dc", kDcOnlyPicture)}),
       {K, 0, 0, 0}},
      {"MPEG-2: intra picture behind headers and 400 bytes of user data; a forbidden coding type", video("MPG2"),
       join({chunk("00dc", join({kMpeg2Headers, userData(400), kIntraPicture})),
             chunk("00dc", kForbiddenTypePicture)}),
       {K, 0}},
      {"MPEG-2: headers and no picture; the intra picture behind the chunk is not its own", video("mpg2"),
       join({chunk("00dc", kMpeg2Headers), chunk("00dc", kIntraPicture)}), {0, K}},
      {"MPEG-2: a picture 5000 bytes in is past the bounded look", video("mpg2"),
       chunk("00dc", join({kMpeg2Headers, userData(5000), kIntraPicture})), {0}},

      {"H.263: intra and predicted pictures; a missing marker bit and a forbidden format are damage",
       video("H263"),
       join({chunk("00dc", kH263Intra), chunk("00dc", kH263Predicted), chunk("00dc", kH263NoMarkerBit),
             chunk("00dc", kH263ForbiddenFormat)}),
       {K, 0, 0, 0}},
      {"H.263+: intra and predicted pictures with the optional part of PLUSPTYPE", video("H263"),
       join({chunk("00dc", kH263PlusIntra), chunk("00dc", kH263PlusPredicted)}), {K, 0}},
      {"H.263+: without the optional part: intra, bidirectional; bad reserved bits or update field",
       video("h263"),
       join({chunk("00dc", kH263PlusIntraNoOptionalPart), chunk("00dc", kH263PlusBidirectional),
             chunk("00dc", kH263PlusBadReservedBits), chunk("00dc", kH263PlusBadUpdateField)}),
       {K, 0, 0, 0}},
      {"H.263+: a header cut off before its picture type", video("H263"),
       chunk("00dc", Bytes(kH263PlusIntra.begin(), kH263PlusIntra.begin() + 7)), {0}},

      {"Sorenson H.263: intra, predicted and disposable pictures of a given size", video("FLV1"),
       join({chunk("00dc", kSorensonIntra), chunk("00dc", kSorensonPredicted), chunk("00dc", kSorensonDisposable)}),
       {K, 0, 0}},
      {"Sorenson H.263: a standard size; an unknown version, a zero width, a cut-off header", video("flv1"),
       join({chunk("00dc", kSorensonIntraStandardSize), chunk("00dc", kSorensonPredictedStandardSize),
             chunk("00dc", kSorensonBadVersion), chunk("00dc", kSorensonZeroWidth),
             chunk("00dc", raw({0x00, 0x00, 0x84, 0x00, 0x20}))}),
       {K, 0, 0, 0, 0}},

      {"WMV 8: intra frames; a predicted one; an intra bit with quantizer 0 and a lone byte are damage",
       video("WMV2"),
       join({chunk("00dc", raw({0x00, 0x18, 0x50, 0x80})), chunk("00dc", raw({0x00, 0x10, 0x50})),
             chunk("00dc", raw({0x88, 0x23, 0x04, 0x01})), chunk("00dc", raw({0x00, 0x00, 0x00, 0x00})),
             chunk("00dc", raw({0x00}))}),
       {K, K, 0, 0, 0}},

      {"VP8: key frame; inter frame; a key bit with no start code, a cut-off key frame", video("VP80"),
       join({chunk("00dc", raw({0x50, 0x1A, 0x00, 0x9D, 0x01, 0x2A, 0x40, 0x00, 0x30, 0x00})),
             chunk("00dc", raw({0x11, 0x02, 0x00, 0x05, 0x10, 0xAC})),
             chunk("00dc", raw({0x50, 0x1A, 0x00, 0x00, 0x00, 0x00, 0x40, 0x00})),
             chunk("00dc", raw({0x50, 0x1A, 0x00, 0x9D, 0x01}))}),
       {K, 0, 0, 0}},

      {"VP9: key frames of profiles 1, 0 and 3; inter frame; a frame shown again; a key type with no sync code",
       video("VP90"),
       join({chunk("00dc", raw({0xA2, 0x49, 0x83, 0x42, 0xE0, 0x03})), chunk("00dc", raw({0x82, 0x49, 0x83, 0x42, 0x00})),
             chunk("00dc", raw({0xB1, 0x24, 0xC1, 0xA1, 0x00})), chunk("00dc", raw({0xA6, 0x00, 0x40, 0x92, 0x9C})),
             chunk("00dc", raw({0xA9})), chunk("00dc", raw({0xA2, 0x49, 0x83, 0x00, 0xE0, 0x03}))}),
       {K, K, K, 0, 0, 0}},
      {"AV1: key frame behind a temporal delimiter and a sequence header; inter frame; a frame shown again",
       video("AV01"),
       join({chunk("00dc", raw({0x12, 0x00, 0x0A, 0x0D, 0x20, 0x00, 0x00, 0x02, 0xAF, 0xF7, 0x9F, 0xFF, 0x34, 0x04, 0x34,
                                0x00, 0x80, 0x32, 0xA1, 0x03, 0x14, 0x00, 0x29, 0xC0})),
             chunk("00dc", raw({0x12, 0x00, 0x32, 0x77, 0x29, 0x05, 0x70, 0x20})),
             chunk("00dc", raw({0x12, 0x00, 0x1A, 0x01, 0xB8}))}),
       {K, 0, 0}},
      {"AV1: a still picture's reduced header; the same header bits as an intra-only frame; a forbidden bit; "
       "a temporal delimiter alone",
       video("av01"),
       join({chunk("00dc", raw({0x0A, 0x01, 0x18, 0x1A, 0x01, 0x40})), chunk("00dc", raw({0x1A, 0x01, 0x40})),
             chunk("00dc", raw({0x92, 0x00, 0x32, 0x01, 0x14})), chunk("00dc", raw({0x12, 0x00}))}),
       {K, 0, 0, 0}},
      {"Theora: intra and inter data packets; a header packet", video("theo"),
       join({chunk("00dc", raw({0x3F, 0x00, 0x1B, 0xC9})), chunk("00dc", raw({0x7F, 0xF2, 0xC9, 0xC0})),
             chunk("00dc", raw({0x80, 't', 'h', 'e', 'o', 'r', 'a'}))}),
       {K, 0, 0}},
      {"Sorenson Video 1: intra, predicted and B frames; a wrong picture code", video("SVQ1"),
       join({chunk("00dc", raw({0x00, 0x00, 0x80, 0x00, 0x17, 0x04})), chunk("00dc", raw({0x00, 0x00, 0x80, 0x01, 0x1F, 0x9F})),
             chunk("00dc", raw({0x00, 0x00, 0x80, 0x0E, 0x00})), chunk("00dc", raw({0x00, 0x00, 0x84, 0x0C, 0x00}))}),
       {K, 0, 0, 0}},
      {"ZMBV: intra frame; inter frames, with a palette change; a damaged version, a cut-off header",
       video("ZMBV"),
       join({chunk("00dc", raw({0x01, 0x00, 0x01, 0x01, 0x08, 0x10, 0x10, 0x78, 0xDA})),
             chunk("00dc", raw({0x00, 0x62, 0x40, 0x03})), chunk("00dc", raw({0x02, 0x1A, 0x1D, 0x17})),
             chunk("00dc", raw({0x01, 0x00, 0x02, 0x01, 0x08, 0x10, 0x10})), chunk("00dc", raw({0x01, 0x00, 0x01}))}),
       {K, 0, 0, 0, 0}},

      {"FFV1: key and other frames, on either side of the coder's half, and a lone byte", video("FFV1"),
       join({chunk("00dc", raw({0xE4, 0x64, 0x0B, 0x3E})), chunk("00dc", raw({0x00, 0xFC, 0x7B, 0x9E})),
             chunk("00dc", raw({0x7F, 0x80})), chunk("00dc", raw({0x7F, 0x7F})), chunk("00dc", raw({0xE4}))}),
       {K, 0, K, 0, 0}},
      {"Snow: key frame and other frames by the same range-coded bit", video("SNOW"),
       join({chunk("00dc", raw({0xD8, 0xB3, 0x08, 0xAE})), chunk("00dc", raw({0x72, 0x2F, 0x53, 0x61})),
             chunk("00dc", raw({0x09, 0xF1, 0xE9, 0xC8}))}),
       {K, 0, 0}},

      {"Cinepak: intra strip first; inter strip first; no strips; a cut-off header", video("cvid"),
       join({chunk("00dc", raw({0x00, 0x00, 0x04, 0x87, 0x00, 0x40, 0x00, 0x30, 0x00, 0x01, 0x10, 0x00})),
             chunk("00dc", raw({0x01, 0x00, 0x03, 0xE5, 0x00, 0x40, 0x00, 0x30, 0x00, 0x01, 0x11, 0x00})),
             chunk("00dc", raw({0x00, 0x00, 0x00, 0x0C, 0x00, 0x40, 0x00, 0x30, 0x00, 0x00, 0x10, 0x00})),
             chunk("00dc", raw({0x00, 0x00, 0x04, 0x87, 0x00, 0x40, 0x00, 0x30, 0x00, 0x01}))}),
       {K, 0, 0, 0}},

      {"intra-only video: Motion JPEG, Huffyuv, uncompressed bitmaps, DV",
       join({video("MJPG"), video("HFYU"), video(std::string_view("\0\0\0\0", 4)), video("dvsd")}),
       join({chunk("00dc", kJpegFrame), chunk("01dc", raw({0x00, 0x12})), chunk("02db", raw({0x00, 0x00, 0x00})),
             chunk("02dc", raw({0x7F})), chunk("03dc", raw({0x1F, 0x07, 0x00, 0xBF})), chunk("03dc", raw({0x00}))}),
       {K, K, K, K, K, K}},
      {"intra-only video: Ut Video, PNG, ProRes, Hap, 10-bit 4:2:2", join({video("ULRG"), video("MPNG"), video("ap4h"),
                                                                          video("Hap1"), video("v210")}),
       join({chunk("00dc", raw({0x00})), chunk("01dc", raw({0x89, 'P', 'N', 'G'})), chunk("02dc", raw({0x00, 0x00, 0x10})),
             chunk("03dc", raw({0x40, 0x00})), chunk("04dc", raw({0x00, 0x00}))}),
       {K, K, K, K, K}},
      {"audio: every chunk with data, whatever its first byte", join({video("XVID"), audio()}),
       join({chunk("01wb", kMp3Frame), chunk("01wb", raw({0x00, 0x00})), chunk("01wb", raw({0x09}))}), {K, K, K}},
      {"chunks with no data are never key frames", join({video("MJPG"), audio()}),
       join({chunk("00dc", {}), chunk("01wb", {}), chunk("01wb", raw({0x09}))}), {0, 0, K}},

      {"unknown codec, and MS Video 1 whose frames carry no mark: the first byte 0x09 decides",
       join({video("IV50"), video("MSVC")}),
       join({chunk("00dc", raw({0x09, 0x18})), chunk("00dc", raw({0x00, 0x18, 0x50})), chunk("01dc", raw({0x09, 0x84})),
             chunk("01dc", raw({0x00, 0x80, 0x00, 0x80}))}),
       {K, 0, K, 0}},
      {"other stream types: the first byte 0x09 decides", list("strl", streamHeader("txts", "    ")),
       join({chunk("00tx", raw({0x09})), chunk("00tx", raw({0x00}))}), {K, 0}},
      {"side chunks and frames of another kind than the stream's: the first byte 0x09 decides",
       join({video("MJPG"), audio()}),
       join({chunk("JUNK", raw({0x09})), chunk("ix00", raw({0x00, 0x02})), list("rec ", chunk("00dc", kJpegFrame)),
             chunk("00pc", raw({0x00, 0x01})), chunk("01dc", kJpegFrame), chunk("00wb", raw({0x09}))}),
       {K, 0, 0, 0, 0, K}},
      {"no stream headers: the first byte 0x09 decides", {},
       join({chunk("00dc", raw({0x09, 0x01})), chunk("00dc", raw({0x07, 0x7B})), chunk("01wb", kMp3Frame)}),
       {K, 0, 0}},
  };
  // The case name goes into the failure messages, since the cases share these lines.
  for (const FlagCase& c : cases) {
    const Bytes input = movie(c.streams, c.chunks);
    const Outcome outcome = runOn(Operation::Rebuild, input);
    // An assertion that ends the test, unlike the checks below: without a completed rebuild there
    // is no index to compare.
    ASSERT_EQ(outcome.log, kRebuilt) << c.name;
    EXPECT_EQ(indexFlags(outcome, input.size()), c.flags) << c.name;

    // Equality with K is enough, because the expected flags hold no value besides K and 0.
    const auto keyFrames = std::count(c.flags.begin(), c.flags.end(), K);
    // Given the input and not the rebuilt file, so the count cannot be taken from the index just
    // written.
    EXPECT_EQ(keyFramesInspected(input), keyFrames) << c.name;
    // The rebuilt file now has an index, which the second run must replace with identical bytes
    // and not append to or index as a chunk.
    EXPECT_EQ(runOn(Operation::Rebuild, outcome.file).file, outcome.file) << "second rebuild of: " << c.name;
  }
}

// Puts the per-stream rule together with a download that breaks off inside a chunk, then checks
// that the result is stable and can be undone.
TEST(KeyFrameRule, CutMovieOfVideoAndAudioIsFlaggedPerStreamAndASecondRunChangesNothing) {
  const Bytes streams = join({video("H264"), audio()});
  // Seven complete chunks, which give the seven entries expected below. The empty audio chunk is
  // among them: it gets an entry, but no key frame flag.
  const Bytes kept = join({chunk("00dc", join({kSps, kPps, sei(650), kIdrSlice})), chunk("01wb", kMp3Frame),
                           chunk("01wb", {}), chunk("00dc", kNonIdrSlice), chunk("01wb", kMp3Frame),
                           chunk("00dc", join({kSps, kPps, kIdrSlice})), chunk("00dc", kNonIdrSlice)});
  // Longer than the cut, so that cutting 20 bytes leaves this chunk's header and a part of its
  // data, with a size field that claims more than the file holds.
  const Bytes last = chunk("00dc", join({kNonIdrSlice, zeros(40)}));
  const Bytes complete = movie(streams, join({kept, last}));
  const Bytes cut(complete.begin(), complete.end() - 20);

  const Outcome outcome = runOn(Operation::Rebuild, cut);
  ASSERT_EQ(outcome.log, kRebuilt);
  // The cut chunk stays, hidden; the index follows the download, then a record of four fields: the
  // RIFF form ended with the movie list and is closed behind the record.
  const std::size_t indexStart = cut.size();
  // 8 bytes of header and seven entries of 16, so 120 bytes. The cut chunk has no entry.
  const std::size_t indexEnd = indexStart + 8 + 7 * 16;
  // The part behind the index takes 8 + 48 + 32 = 88 bytes, so the file grows by 208 in total. The
  // exact size also catches stray padding.
  EXPECT_EQ(outcome.file.size(), indexEnd + 8 + 4 * 12 + 32);
  EXPECT_EQ(Bytes(outcome.file.begin() + indexStart, outcome.file.begin() + indexStart + 4), text("idx1"));
  // In chunk order: IDR slice, audio, empty audio, non-IDR slice, audio, IDR slice, non-IDR slice.
  EXPECT_EQ(indexFlags(outcome, indexStart), (std::vector<std::uint32_t>{K, K, 0, 0, K, K, 0}));
  EXPECT_EQ(runOn(Operation::Rebuild, outcome.file).file, outcome.file);
  // Stripping must give back the cut download byte for byte, so whatever a rebuild changes inside
  // the old bytes has to be restorable from the rebuilt file.
  EXPECT_EQ(runOn(Operation::Strip, outcome.file).file, cut);
}

// Measures cost by difference: a rebuild has reads that do not depend on the additional chunks,
// and subtracting a base run removes them without the test having to know their number.
TEST(KeyFrameRule, EachChunkFarFromTheLastCostsOneReadEvenBehindALongSei) {
  // Chunks farther apart than a read-ahead block pays for, so that each header is read on its own,
  // behind a filler longer than the block that the first read of the file takes.
  const Bytes padding = zeros(static_cast<std::size_t>(ReadBuffer::kNearDistance) + 1000);
  // Larger than kNearDistance by itself, so the distance between neighbouring chunk headers
  // exceeds it whatever frame stands in front of the padding.
  const Bytes streams = join({video("H264"), audio()});
  // The base already has a video and an audio chunk behind the filler, so the chunks added later
  // meet the same conditions as their predecessors.
  const Bytes base = join({chunk("JUNK", zeros(ReadBuffer::kBlockSize)),
                           chunk("00dc", join({kSps, kPps, kIdrSlice, padding})),
                           chunk("01wb", join({kMp3Frame, padding}))});
  // Five pairs of video and audio, ten chunks, hence the + 10 below.
  Bytes tenMore;
  for (int i = 0; i < 5; ++i) {
    tenMore = join({tenMore, chunk("00dc", join({kNonIdrSlice, padding})), chunk("01wb", join({kMp3Frame, padding}))});
  }
  // The file system serves as a counter here and is told to fail nothing. A new one is made per
  // run, so its count starts afresh.
  const auto reads = [&](const Bytes& chunks) {
    FailingFileSystem files;
    const Outcome outcome = runOn(Operation::Rebuild, movie(streams, chunks), files);
    EXPECT_EQ(outcome.log, kRebuilt);
    return files.calls(FailingFileSystem::Operation::Read);
  };
  const int baseReads = reads(base);
  // One read per chunk means that the header and the first data bytes arrive together; a separate
  // read for the frame would add 20.
  EXPECT_EQ(reads(join({base, tenMore})), baseReads + 10);
  // The IDR slice starts 728 bytes into this chunk, and still one read must do. The flag for such
  // a chunk is checked in the table test; this line guards only the cost.
  EXPECT_EQ(reads(join({base, chunk("00dc", join({kSps, kPps, sei(700), kIdrSlice, padding}))})), baseReads + 1);
}

}  // namespace
}  // namespace sembrik
