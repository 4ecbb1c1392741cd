#include "engine/codecs/codec_family.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <span>
#include <string_view>

namespace sembrik {
namespace {

// Codes as writers put them in AVI files; libavformat reads each of them as the codec named.
// MPG4 and MP41 (MS-MPEG-4 v1) are left out: their frames begin with a start code, not
// the picture type, so they stay with the rule for unknown codecs.
constexpr std::string_view kMpeg4Part2Codes[] = {"XVID", "DIVX", "DX50", "FMP4", "MP4V", "3IV2", "M4S2", "MP4S", "DIV1",
                                                 "UMP4", "RMP4", "SMP4", "DXGM", "SEDG", "XVIX", "DM4V", "HDX4"};
constexpr std::string_view kMsMpeg4Codes[] = {"DIV3", "DIV4", "DIV5", "DIV6", "MP43", "MPG3", "DVX3",
                                              "AP41", "COL0", "COL1", "MP42", "DIV2", "WMV1"};
constexpr std::string_view kH264Codes[] = {"H264", "X264", "AVC1", "DAVC", "VSSH", "SMV2", "Q264"};
constexpr std::string_view kMotionJpegCodes[] = {"MJPG", "LJPG", "JPGL", "DMB1", "SLMJ", "CJPG", "IJPG", "ACDV", "MJLS"};
constexpr std::string_view kIntraOnlyCodes[] = {
    "MJPG", "LJPG", "JPGL", "DMB1", "SLMJ", "CJPG", "IJPG", "ACDV", "MJLS",  // Motion JPEG
    "HFYU", "FFVH",                                                          // Huffyuv
    "DIB ", "RAW ", "RGB ", "I420", "IYUV", "YV12", "UYVY", "YUY2", "YUYV", "YVYU", "Y800", "GREY"};

struct FamilyCodes {
  CodecFamily family;
  std::span<const std::string_view> codes;
};
constexpr FamilyCodes kVideoFamilies[] = {{CodecFamily::Mpeg4Part2, kMpeg4Part2Codes},
                                          {CodecFamily::MsMpeg4, kMsMpeg4Codes},
                                          {CodecFamily::H264, kH264Codes},
                                          {CodecFamily::IntraOnly, kIntraOnlyCodes}};

FourCC upperCase(FourCC code) {
  for (char& c : code) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return code;
}

bool sameCode(const FourCC& code, std::string_view text) {
  const FourCC upper = upperCase(code);
  return std::string_view(upper.data(), upper.size()) == text;
}

bool isOneOf(const FourCC& code, std::span<const std::string_view> codes) {
  return std::any_of(codes.begin(), codes.end(), [&](std::string_view text) { return sameCode(code, text); });
}

bool isMotionJpeg(const StreamHeader& stream) {
  if (!sameCode(stream.type, "VIDS")) return false;
  return isOneOf(stream.compression.value_or(stream.handler), kMotionJpegCodes);
}

CodecFamily videoFamilyOf(const FourCC& code) {
  for (const FamilyCodes& entry : kVideoFamilies) {
    const auto matches = [&](std::string_view text) { return sameCode(code, text); };
    if (std::any_of(entry.codes.begin(), entry.codes.end(), matches)) return entry.family;
  }
  return CodecFamily::Unknown;
}

// BI_RGB (0) and BI_BITFIELDS (3): plain bitmaps, one whole picture per frame.
bool isUncompressedBitmap(const FourCC& code) {
  return (code[0] == 0 || code[0] == 3) && code[1] == 0 && code[2] == 0 && code[3] == 0;
}

bool isVideo(CodecFamily family) { return family != CodecFamily::Unknown && family != CodecFamily::Audio; }

bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }

bool hasSuffix(const std::array<char, 4>& id, std::initializer_list<std::string_view> suffixes) {
  const std::string_view suffix(id.data() + 2, 2);
  return std::find(suffixes.begin(), suffixes.end(), suffix) != suffixes.end();
}

}  // namespace

CodecFamily codecFamilyOf(const StreamHeader& stream) {
  if (sameCode(stream.type, "AUDS")) return CodecFamily::Audio;
  if (!sameCode(stream.type, "VIDS")) return CodecFamily::Unknown;
  if (stream.compression) {
    return isUncompressedBitmap(*stream.compression) ? CodecFamily::IntraOnly : videoFamilyOf(*stream.compression);
  }
  return videoFamilyOf(stream.handler);
}

StreamCodecs::StreamCodecs(const std::vector<StreamHeader>& streams) {
  // Chunk ids have room for streams 00 to 99.
  const std::size_t named = std::min<std::size_t>(streams.size(), 100);
  families_.reserve(named);
  std::transform(streams.begin(), streams.begin() + static_cast<std::ptrdiff_t>(named), std::back_inserter(families_),
                 codecFamilyOf);
  std::transform(streams.begin(), streams.begin() + static_cast<std::ptrdiff_t>(named), std::back_inserter(motionJpeg_),
                 isMotionJpeg);
}

bool StreamCodecs::neverHoldsZeroBlocks(const std::array<char, 4>& id) const {
  const CodecFamily family = ofChunk(id);
  if (family == CodecFamily::Mpeg4Part2 || family == CodecFamily::MsMpeg4 || family == CodecFamily::H264) return true;
  return family == CodecFamily::IntraOnly && motionJpeg_[static_cast<std::size_t>((id[0] - '0') * 10 + (id[1] - '0'))];
}

CodecFamily StreamCodecs::ofChunk(const std::array<char, 4>& id) const {
  if (!isDecimalDigit(id[0]) || !isDecimalDigit(id[1])) return CodecFamily::Unknown;
  const auto stream = static_cast<std::size_t>((id[0] - '0') * 10 + (id[1] - '0'));
  if (stream >= families_.size()) return CodecFamily::Unknown;
  const CodecFamily family = families_[stream];
  // Palette changes (pc) and other side chunks of a stream hold no frame.
  if (isVideo(family) && hasSuffix(id, {"dc", "db"})) return family;
  if (family == CodecFamily::Audio && hasSuffix(id, {"wb"})) return family;
  return CodecFamily::Unknown;
}

}  // namespace sembrik
