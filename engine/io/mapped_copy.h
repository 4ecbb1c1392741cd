#pragma once

#include <cstddef>
#include <cstdint>

namespace sembrik {

// Copies count bytes out of a file's mapping. False when a page of them could not be read (the
// disk failed, or the file was cut short meanwhile): the SIGBUS that raises is caught here, on
// whichever thread copies, and the bytes copied so far are of no use.
bool copyFromMapping(void* to, const std::uint8_t* from, std::size_t count) noexcept;

}  // namespace sembrik
