/*
 * Flags a chunk as a key frame only on byte 0x09.
 */
#include "engine/key_frame_rule.h"

namespace sembrik {

std::uint32_t keyFrameFlags(std::uint8_t firstByte) { return firstByte == 0x09 ? kKeyFrameFlag : 0; }

}  // namespace sembrik
