#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace sembrik {

// Whether the first VOP (start code 00 00 01 B6) in an MPEG-4 Part 2 frame's first bytes is
// intra coded; empty when those bytes hold no whole VOP start. Headers in front of the VOP
// (visual object sequence, object layer, group of VOPs, user data) are passed over.
std::optional<bool> firstVopIsIntra(std::span<const std::uint8_t> firstBytes);

}  // namespace sembrik
