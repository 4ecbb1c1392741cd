#include "engine/avi/riff/movie_list.h"

#include <algorithm>
#include <array>
#include <cstdint>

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

Signature ReadSignature(TIndexWork& work) {
  work.SourceFile.seek(8);
  work.SourceFile.readExact(work.Tag.chars.data(), 8);
  work.Tag.length = 8;
  if (!work.Tag.is("AVI LIST")) return Signature::NotAvi;
  return hasSecondMovie(work.SourceFile) ? Signature::SecondMovie : Signature::Avi;
}

bool CheckSignature(TIndexWork& work, MessageLog& log) {
  const Signature signature = ReadSignature(work);
  if (signature == Signature::Avi) return true;
  log.insertFirstLine(signature == Signature::NotAvi ? messages::kNotAvi : messages::kAvi2NotSupported);
  work.SourceFile.close();
  return false;
}

bool FindMovieList(TIndexWork& work) {
  FileSlot& file = work.SourceFile;
  work.ChunkPos = 16;
  work.Value32 = 0;
  work.Tag.length = 4;
  // Each pass reads one top-level chunk's size and the first four bytes of its data, and
  // lands on the size field of the chunk after it. Chunk ids are never looked at.
  do {
    work.ChunkPos = wrappingAdd(work.ChunkPos, work.Value32);
    file.seek(work.ChunkPos);
    std::array<std::uint8_t, 8> sizeAndType;
    file.readExact(sizeAndType.data(), 8);
    work.Value32 = loadFileInteger(sizeAndType.data());
    std::copy_n(sizeAndType.begin() + 4, 4, work.Tag.chars.begin());
    work.ChunkPos = wrappingAdd(work.ChunkPos, 8);
    // A negative size would walk backwards or stand still forever.
    if (!work.Tag.is("movi") && work.Value32 < 0) return false;
  } while (!work.Tag.is("movi"));
  work.MoviBase = wrappingSub(work.ChunkPos, 4);
  work.MoviSize = work.Value32;
  return true;
}

}  // namespace sembrik
