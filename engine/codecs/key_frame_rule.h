#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/codecs/codec_family.h"

namespace sembrik {

inline constexpr std::uint32_t kKeyFrameFlag = 0x10;

// The data bytes read with each chunk's header for the rule below.
inline constexpr std::size_t kFirstBytesLength = 256;
// How far into a chunk the rule may look when the first bytes leave it open: an H.264 encoder
// puts parameter sets and a SEI of several hundred bytes in front of its first frame, an MPEG-2
// encoder a sequence header with its quantizer matrices and extensions.
inline constexpr std::size_t kLongestFirstBytesLength = 4096;

// The index flags of a movie chunk, from the first bytes of its data (none for an empty chunk,
// never more than the chunk holds) and the codec of its stream. A chunk with no data is never a
// key frame. Where the codec is unknown, the first data byte decides: 0x09, which opens an
// MS-MPEG-4 v3 intra frame coded at quantizer 4, marks a key frame.
std::uint32_t keyFrameFlags(CodecFamily family, std::span<const std::uint8_t> firstBytes);

// As keyFrameFlags where these first bytes settle the flags; nothing where more of the chunk's
// data (to kLongestFirstBytesLength) could settle what they leave open: no picture has started
// in them yet.
std::optional<std::uint32_t> settledKeyFrameFlags(CodecFamily family, std::span<const std::uint8_t> firstBytes);

}  // namespace sembrik
