#include "engine/codecs/codec_family.h"

#include <algorithm>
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
constexpr std::string_view kMpegVideoCodes[] = {"MPG1", "MPG2", "PIM1", "PIM2", "VCR2", "MPEG",
                                                "MMES", "LMP2", "EM2V", "MPGV", "XMPG"};
constexpr std::string_view kH263Codes[] = {"H263", "U263", "X263", "M263", "L263", "T263", "VX1K"};
constexpr std::string_view kSorensonH263Codes[] = {"FLV1"};
constexpr std::string_view kWmv8Codes[] = {"WMV2"};
constexpr std::string_view kVp8Codes[] = {"VP80"};
constexpr std::string_view kZmbvCodes[] = {"ZMBV"};
constexpr std::string_view kVp9Codes[] = {"VP90"};
constexpr std::string_view kAv1Codes[] = {"AV01"};
constexpr std::string_view kTheoraCodes[] = {"THEO", "THRA"};
constexpr std::string_view kSvq1Codes[] = {"SVQ1", "SVQI"};
constexpr std::string_view kRangeCodedCodes[] = {"FFV1", "SNOW"};
constexpr std::string_view kCinepakCodes[] = {"CVID"};
// MS Video 1 (MSVC, CRAM) and Flash Screen Video (FSV1) are left out: their frames are runs of
// block codes with no mark of their own, and only the absence of skipped blocks anywhere in a
// frame shows it stands alone.
constexpr std::string_view kMotionJpegCodes[] = {"MJPG", "LJPG", "JPGL", "DMB1", "SLMJ", "CJPG", "IJPG", "ACDV", "MJLS"};
// Codecs that code every frame on its own, by design.
constexpr std::string_view kIntraOnlyCodes[] = {
    "MJPG", "LJPG", "JPGL", "DMB1", "SLMJ", "CJPG", "IJPG", "ACDV", "MJLS", "AMVF",  // Motion JPEG, AMV
    "HFYU", "FFVH",                                                                  // Huffyuv
    "DVSD", "DVHD", "DVSL", "DV25", "DV50", "DVH1", "CDVC", "CDVH", "DVC ", "DVCP", "DVPP", "DVIS", "PDVC",  // DV
    "ASV1", "ASV2", "CFHD", "AVDN", "MPNG", "MJP2", "MJ2C", "TGA ", "DPX ", "ZLIB", "MSZH",
    "HAP1", "HAP5", "HAPY", "HAPM", "HAPA",                                          // Hap
    "APCH", "APCN", "APCS", "APCO", "AP4H", "AP4X",                                  // ProRes
    "SHQ0", "SHQ1", "SHQ2", "SHQ3", "SHQ4", "SHQ5", "SHQ7", "SHQ9",                  // SpeedHQ
    "MAGY", "M8RG", "M8RA", "M8G0", "M8Y0", "M8Y2", "M8Y4", "M8YA",                  // MagicYUV
    "ULRA", "ULRG", "ULY0", "ULY2", "ULY4", "ULH0", "ULH2", "ULH4", "UQY2", "UQRA", "UQRG",  // Ut Video
    "DIB ", "RAW ", "RGB ", "I420", "IYUV", "YV12", "UYVY", "YUY2", "YUYV", "YVYU", "Y800", "GREY",  // uncompressed
    "AYUV", "CLJR", "Y41P", "YUV4", "V210", "V308", "V408", "V410", "R10K", "R210"};

struct FamilyCodes {
  CodecFamily family;
  std::span<const std::string_view> codes;
};
constexpr FamilyCodes kVideoFamilies[] = {{CodecFamily::Mpeg4Part2, kMpeg4Part2Codes},
                                          {CodecFamily::MsMpeg4, kMsMpeg4Codes},
                                          {CodecFamily::H264, kH264Codes},
                                          {CodecFamily::MpegVideo, kMpegVideoCodes},
                                          {CodecFamily::H263, kH263Codes},
                                          {CodecFamily::SorensonH263, kSorensonH263Codes},
                                          {CodecFamily::Wmv8, kWmv8Codes},
                                          {CodecFamily::Vp8, kVp8Codes},
                                          {CodecFamily::Zmbv, kZmbvCodes},
                                          {CodecFamily::Vp9, kVp9Codes},
                                          {CodecFamily::Av1, kAv1Codes},
                                          {CodecFamily::Theora, kTheoraCodes},
                                          {CodecFamily::Svq1, kSvq1Codes},
                                          {CodecFamily::RangeCoded, kRangeCodedCodes},
                                          {CodecFamily::Cinepak, kCinepakCodes},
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

bool hasSuffix(const std::array<char, 4>& id, const char (&suffix)[3]) { return id[2] == suffix[0] && id[3] == suffix[1]; }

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
  std::transform(streams.begin(), streams.begin() + static_cast<std::ptrdiff_t>(named), std::back_inserter(largestChunks_),
                 [](const StreamHeader& stream) { return stream.suggestedBufferSize; });
}

bool StreamCodecs::sizeFits(const std::array<char, 4>& id, std::uint32_t size) const {
  if (!isDecimalDigit(id[0]) || !isDecimalDigit(id[1])) return true;
  if (!hasSuffix(id, "dc") && !hasSuffix(id, "db") && !hasSuffix(id, "wb")) return true;
  const auto stream = static_cast<std::size_t>((id[0] - '0') * 10 + (id[1] - '0'));
  if (stream >= largestChunks_.size()) return true;
  return largestChunks_[stream] == 0 || size <= largestChunks_[stream];
}

bool StreamCodecs::neverHoldsZeroBlocks(const std::array<char, 4>& id) const {
  const CodecFamily family = ofChunk(id);
  if (family == CodecFamily::Mpeg4Part2 || family == CodecFamily::MsMpeg4 || family == CodecFamily::H264) return true;
  return family == CodecFamily::IntraOnly && motionJpeg_[static_cast<std::size_t>((id[0] - '0') * 10 + (id[1] - '0'))];
}

bool StreamCodecs::frameMarkAgrees(const std::array<char, 4>& id, std::span<const std::uint8_t> firstBytes) const {
  constexpr std::size_t kShortestMarkedFrame = 8;
  if (firstBytes.size() < kShortestMarkedFrame) return true;
  const CodecFamily family = ofChunk(id);
  if (family == CodecFamily::Mpeg4Part2 || family == CodecFamily::H264 || family == CodecFamily::MpegVideo) {
    const std::size_t zeros = firstBytes[2] == 0 ? 3 : 2;
    return firstBytes[0] == 0 && firstBytes[1] == 0 && (zeros == 2 || firstBytes[2] == 0) && firstBytes[zeros] == 1;
  }
  if (family == CodecFamily::IntraOnly && motionJpeg_[static_cast<std::size_t>((id[0] - '0') * 10 + (id[1] - '0'))]) {
    return firstBytes[0] == 0xFF && firstBytes[1] == 0xD8;
  }
  return true;
}

CodecFamily StreamCodecs::ofChunk(const std::array<char, 4>& id) const {
  if (!isDecimalDigit(id[0]) || !isDecimalDigit(id[1])) return CodecFamily::Unknown;
  const auto stream = static_cast<std::size_t>((id[0] - '0') * 10 + (id[1] - '0'));
  if (stream >= families_.size()) return CodecFamily::Unknown;
  const CodecFamily family = families_[stream];
  // Palette changes (pc) and other side chunks of a stream hold no frame.
  if (isVideo(family) && (hasSuffix(id, "dc") || hasSuffix(id, "db"))) return family;
  if (family == CodecFamily::Audio && hasSuffix(id, "wb")) return family;
  return CodecFamily::Unknown;
}

}  // namespace sembrik
