#include "engine/codecs/key_frame_rule.h"

#include "engine/codecs/av1_obu.h"
#include "engine/codecs/frame_type_marks.h"
#include "engine/codecs/h263_picture.h"
#include "engine/codecs/h264_nal.h"
#include "engine/codecs/mpeg4_vop.h"
#include "engine/codecs/mpeg_video_picture.h"

namespace sembrik {
namespace {

bool isKeyFrame(CodecFamily family, std::span<const std::uint8_t> firstBytes) {
  switch (family) {
    case CodecFamily::Mpeg4Part2:
      return firstVopIsIntra(firstBytes).value_or(false);
    case CodecFamily::MsMpeg4:
      return (firstBytes[0] >> 6) == 0;  // the picture type: 0 intra, 1 predicted
    case CodecFamily::H264:
      return hasIdrSlice(firstBytes).value_or(false);
    case CodecFamily::MpegVideo:
      return firstPictureIsIntra(firstBytes).value_or(false);
    case CodecFamily::H263:
      return isIntraH263Picture(firstBytes);
    case CodecFamily::SorensonH263:
      return isIntraSorensonH263Picture(firstBytes);
    case CodecFamily::Wmv8:
      return isWmv8IntraFrame(firstBytes);
    case CodecFamily::Vp8:
      return isVp8KeyFrame(firstBytes);
    case CodecFamily::Zmbv:
      return isZmbvIntraFrame(firstBytes);
    case CodecFamily::Vp9:
      return isVp9KeyFrame(firstBytes);
    case CodecFamily::Av1:
      return firstFrameIsKey(firstBytes).value_or(false);
    case CodecFamily::Theora:
      return isTheoraIntraFrame(firstBytes);
    case CodecFamily::Svq1:
      return isSvq1IntraFrame(firstBytes);
    case CodecFamily::RangeCoded:
      return isRangeCodedKeyFrame(firstBytes);
    case CodecFamily::Cinepak:
      return isCinepakIntraFrame(firstBytes);
    case CodecFamily::IntraOnly:
    case CodecFamily::Audio:
      return true;
    case CodecFamily::Unknown:
      break;
  }
  return firstBytes[0] == 0x09;
}

}  // namespace

std::uint32_t keyFrameFlags(CodecFamily family, std::span<const std::uint8_t> firstBytes) {
  return !firstBytes.empty() && isKeyFrame(family, firstBytes) ? kKeyFrameFlag : 0;
}

std::optional<std::uint32_t> settledKeyFrameFlags(CodecFamily family, std::span<const std::uint8_t> firstBytes) {
  std::optional<bool> key;
  switch (family) {
    case CodecFamily::Mpeg4Part2:
      key = firstVopIsIntra(firstBytes);
      break;
    case CodecFamily::H264:
      key = hasIdrSlice(firstBytes);
      break;
    case CodecFamily::MpegVideo:
      key = firstPictureIsIntra(firstBytes);
      break;
    case CodecFamily::Av1:
      key = firstFrameIsKey(firstBytes);
      break;
    default:
      return keyFrameFlags(family, firstBytes);
  }
  if (!key) return std::nullopt;
  return *key ? kKeyFrameFlag : 0;
}

}  // namespace sembrik
