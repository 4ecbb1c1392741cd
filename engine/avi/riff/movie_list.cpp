#include "engine/avi/riff/movie_list.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "engine/avi/riff/riff_bytes.h"
#include "engine/avi/riff/riff_form.h"
#include "engine/avi/riff/wrapping.h"

namespace sembrik {
namespace {

// AVI 2.0 goes on in further RIFF forms of type "AVIX" behind the first one, whose size sits at
// offset 4. A further form of type "AVI " is a second movie, which a rebuild would destroy. A file
// that ends inside a form's header is a download stopped there.
bool hasSecondMovie(FileSlot& file) {
  std::array<std::uint8_t, 12> header;
  std::uint32_t formSize = ReadRiffSize(file);
  for (std::int64_t next = chunkEnd(0, formSize); file.size() >= next + 12; next = chunkEnd(next, formSize)) {
    file.seek(next);
    file.readExact(header.data(), 12);
    if (!isId(header.data(), "RIFF")) return false;
    if (isId(&header[8], "AVI ")) return true;
    if (!isId(&header[8], "AVIX")) return false;
    formSize = get32(&header[4]);
  }
  return false;
}

}  // namespace

Signature ReadSignature(FileSlot& file) {
  std::array<std::uint8_t, 8> signature;
  file.seek(8);
  file.readExact(signature.data(), 8);
  if (!isId(signature.data(), "AVI ") || !isId(&signature[4], "LIST")) return Signature::NotAvi;
  return hasSecondMovie(file) ? Signature::SecondMovie : Signature::Avi;
}

bool CheckSignature(FileSlot& file, MessageLog& log) {
  const Signature signature = ReadSignature(file);
  if (signature == Signature::Avi) return true;
  log.insertFirstLine(signature == Signature::NotAvi ? messages::kNotAvi : messages::kAvi2NotSupported);
  file.close();
  return false;
}

std::optional<MovieListPlace> FindMovieList(FileSlot& file) {
  std::int32_t chunkPos = 16;
  std::int32_t size = 0;
  std::array<std::uint8_t, 8> sizeAndType;
  // Each pass reads one top-level chunk's size and the first four bytes of its data, and
  // lands on the size field of the chunk after it. Chunk ids are never looked at.
  do {
    chunkPos = wrappingAdd(chunkPos, size);
    file.seek(chunkPos);
    file.readExact(sizeAndType.data(), 8);
    size = loadFileInteger(sizeAndType.data());
    chunkPos = wrappingAdd(chunkPos, 8);
    // A negative size would walk backwards or stand still forever.
    if (!isId(&sizeAndType[4], "movi") && size < 0) return std::nullopt;
  } while (!isId(&sizeAndType[4], "movi"));
  return MovieListPlace{wrappingSub(chunkPos, 4), size};
}

}  // namespace sembrik
