#pragma once

// File operations on movies too large to hold in memory, done by the kernel or in blocks.

#include <cstdint>
#include <optional>
#include <string>

namespace sembrik::test {

void copyWholeFile(const std::string& from, const std::string& to);

// Appends the bytes of `from` from the offset to its end to `to`, as a resumed download does.
void appendRest(const std::string& from, std::int64_t offset, const std::string& to);

std::string readBytes(const std::string& path, std::int64_t at, std::size_t count);
void overwriteBytes(const std::string& path, std::int64_t at, const std::string& bytes);

// Where the two files first differ (the shorter one's size when one is a prefix of the other);
// nothing when they are equal.
std::optional<std::int64_t> firstDifference(const std::string& a, const std::string& b);

}  // namespace sembrik::test
