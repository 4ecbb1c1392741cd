/*
 * Walks the nested chunks of an AVI file and gathers forms, stream headers and movie list chunks
 * into one layout. The walk goes from the RIFF forms down to the header list of the first form and
 * the movie list of each, and every level is bounded by both its parent's claimed size and the
 * file's real end, so a file cut short still gives a layout of what is left. Standard indexes are
 * not part of that walk: they are read one at a time from an offset the caller supplies.
 */
#include "tests/movies/odml_layout.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace sembrik::test {
namespace {

// Owns the descriptor, so it can't be copied: a second owner would close it twice. Reads carry
// their own offset and leave no file position behind, so they may come in any order.
class ReadOnlyFile {
public:
  explicit ReadOnlyFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ < 0) throw std::runtime_error("cannot open " + path);
    size_ = ::lseek(fd_, 0, SEEK_END);
  }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  ~ReadOnlyFile() { ::close(fd_); }

  std::int64_t size() const { return size_; }

  // Up to count bytes from the offset; fewer where the file ends.
  std::string read(std::int64_t at, std::size_t count) const {
    std::string bytes(count, '\0');
    std::size_t got = 0;
    // pread may return less than asked before the end of the file; only 0 means the end.
    while (got < count) {
      const ssize_t n = ::pread(fd_, bytes.data() + got, count - got, at + static_cast<std::int64_t>(got));
      if (n < 0) throw std::runtime_error("read failed");
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
  }

private:
  int fd_;
  std::int64_t size_ = 0;
};

// Reads a little-endian number from its highest byte down: 10 02 00 00 gives 0x210, or 528. A
// field beyond the bytes read makes at() throw std::out_of_range.
std::uint64_t little(const std::string& bytes, std::size_t at, int width) {
  std::uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes.at(at + static_cast<std::size_t>(i)));
  return value;
}

std::uint32_t u32(const std::string& bytes, std::size_t at) { return static_cast<std::uint32_t>(little(bytes, at, 4)); }

// Chunks start on even distances, so an odd size is followed by a pad byte its size field doesn't
// count: a chunk at 100 with size 5 ends at 114.
std::int64_t paddedEnd(std::int64_t at, std::uint32_t size) { return at + 8 + size + (size & 1); }

void readSuperIndex(const std::string& indx, StreamLayout& stream) {
  // Takes the chunk's data without its 8-byte header. Anything but an index of indexes with four
  // longs per entry leaves the stream's super index empty.
  if (indx.size() < 24 || little(indx, 0, 2) != 4 || indx[3] != 0) return;
  const std::uint32_t inUse = u32(indx, 4);
  stream.superIndexId = indx.substr(8, 4);
  // The entry count is bounded by the data at hand: 56 bytes hold two entries, even when the chunk
  // claims five.
  for (std::uint32_t i = 0; i < inUse && 24 + 16 * (i + 1) <= indx.size(); ++i) {
    const std::size_t at = 24 + 16 * i;
    stream.superIndex.push_back({little(indx, at, 8), u32(indx, at + 8), u32(indx, at + 12)});
  }
}

StreamLayout readStreamList(const ReadOnlyFile& file, std::int64_t at, std::int64_t end) {
  StreamLayout stream;
  while (at + 8 <= end) {
    const std::string header = file.read(at, 8);
    const std::uint32_t size = u32(header, 4);
    if (header.substr(0, 4) == "strh") {
      const std::string strh = file.read(at + 8, 48);
      stream.type = strh.substr(0, 4);
      stream.scale = u32(strh, 20);
      stream.rate = u32(strh, 24);
      stream.length = u32(strh, 32);
      stream.sampleSize = u32(strh, 44);
    } else if (header.substr(0, 4) == "indx") {
      stream.superIndexAt = at;
      readSuperIndex(file.read(at + 8, size), stream);
    }
    at = paddedEnd(at, size);
  }
  return stream;
}

void readHeaderList(const ReadOnlyFile& file, std::int64_t at, std::int64_t end, OdmlLayout& layout) {
  while (at + 12 <= end) {
    const std::string header = file.read(at, 12);
    const std::uint32_t size = u32(header, 4);
    const std::string id = header.substr(0, 4);
    if (id == "avih") {
      layout.totalFrames = u32(file.read(at + 8 + 16, 4), 0);
    } else if (id == "LIST" && header.substr(8, 4) == "strl") {
      // Streams are added in file order, so a stream's position here is the number its data chunks
      // carry in their ids.
      layout.streams.push_back(readStreamList(file, at + 12, std::min(at + 8 + size, end)));
    } else if (id == "LIST" && header.substr(8, 4) == "odml") {
      // Looks only at the first chunk in the list; when that isn't a whole dmlh, the total stays
      // unset rather than 0.
      const std::string dmlh = file.read(at + 12, 12);
      if (dmlh.size() == 12 && dmlh.substr(0, 4) == "dmlh") layout.odmlTotalFrames = u32(dmlh, 8);
    }
    at = paddedEnd(at, size);
  }
}

void readMovieList(const ReadOnlyFile& file, const RiffForm& form, OdmlLayout& layout) {
  // The list's size counts its 4-byte type, which is where moviAt points, so the sum is the list's
  // end and the first chunk stands 4 bytes in.
  const std::int64_t end = std::min<std::int64_t>(form.moviAt + form.moviSize, file.size());
  for (std::int64_t at = form.moviAt + 4; at + 8 <= end;) {
    const std::string header = file.read(at, 8);
    StoredChunk chunk{header.substr(0, 4), at, u32(header, 4)};
    // A chunk running past the end of the file is left out, and the walk ends there. Nested lists
    // are stored as one chunk and not entered.
    if (chunk.end() > file.size()) break;
    layout.chunks.push_back(chunk);
    at = chunk.end();
  }
}

}  // namespace

int StoredChunk::stream() const {
  const auto digit = [&](std::size_t i) { return std::isdigit(static_cast<unsigned char>(id[i])) != 0; };
  const auto letter = [&](std::size_t i) { return std::isalpha(static_cast<unsigned char>(id[i])) != 0; };
  // The length is tested first because the lambdas index the id. "01wb" gives 1, while "ix01"
  // fails at its first letter.
  if (id.size() != 4 || !digit(0) || !digit(1) || !letter(2) || !letter(3)) return -1;
  return (id[0] - '0') * 10 + (id[1] - '0');
}

std::vector<StoredChunk> OdmlLayout::streamChunks(int stream, std::int64_t before) const {
  std::vector<StoredChunk> kept;
  for (const StoredChunk& chunk : chunks) {
    if (chunk.stream() == stream && chunk.end() <= before) kept.push_back(chunk);
  }
  return kept;
}

std::int64_t OdmlLayout::videoStream() const {
  const auto video = std::find_if(streams.begin(), streams.end(), [](const StreamLayout& s) { return s.type == "vids"; });
  return video == streams.end() ? -1 : video - streams.begin();
}

std::size_t OdmlLayout::formOf(std::int64_t offset) const {
  std::size_t form = 0;
  while (form < forms.size() && offset >= forms[form].at + 8 + forms[form].size) ++form;
  // A form's end belongs to what follows: with a first form at 0 of size 992, offset 999 gives 0
  // and offset 1000 gives 1.
  return form;
}

OdmlLayout readOdmlLayout(const std::string& path) {
  const ReadOnlyFile file(path);
  OdmlLayout layout;
  layout.fileSize = file.size();
  for (std::int64_t at = 0; at + 8 <= file.size();) {
    const std::string header = file.read(at, 12);
    if (header.substr(0, 4) != "RIFF") break;
    // The file may end inside these 12 bytes. A copy ending 10 bytes into a form still gets an
    // entry, with type "AV" and moviAt left at -1.
    RiffForm form{header.substr(8), at, u32(header, 4)};
    const std::int64_t formEnd = std::min<std::int64_t>(at + 8 + form.size, file.size());
    for (std::int64_t sub = at + 12; sub + 12 <= formEnd;) {
      const std::string chunk = file.read(sub, 12);
      const std::uint32_t size = u32(chunk, 4);
      if (chunk.substr(0, 4) == "LIST" && chunk.substr(8, 4) == "hdrl" && layout.forms.empty()) {
        readHeaderList(file, sub + 12, std::min<std::int64_t>(sub + 8 + size, formEnd), layout);
      } else if (chunk.substr(0, 4) == "LIST" && chunk.substr(8, 4) == "movi" && form.moviAt < 0) {
        form.moviAt = sub + 8;
        form.moviSize = size;
      }
      sub = paddedEnd(sub, size);
    }
    if (form.moviAt >= 0) readMovieList(file, form, layout);
    layout.forms.push_back(form);
    at = paddedEnd(at, form.size);
  }
  // Only the first form must have a movie list; a later one may be cut before its own.
  if (layout.forms.empty() || layout.streams.empty() || layout.forms.front().moviAt < 0) {
    throw std::runtime_error(path + " holds no AVI header list and movie list");
  }
  return layout;
}

std::optional<StandardIndex> readStandardIndex(const std::string& path, std::int64_t at) {
  const ReadOnlyFile file(path);
  const std::string header = file.read(at, 32);
  if (header.size() < 32) return std::nullopt;
  const std::uint32_t size = u32(header, 4);
  StandardIndex index{header.substr(0, 4), size, static_cast<std::uint16_t>(little(header, 8, 2)),
                      static_cast<std::uint8_t>(header[10]), static_cast<std::uint8_t>(header[11]),
                      header.substr(16, 4), little(header, 20, 8), {}};
  const std::uint32_t inUse = u32(header, 12);
  // The entries in use must lie inside the chunk.
  if (index.longsPerEntry != 2 || size < 24 || (size - 24) / 8 < inUse) return std::nullopt;
  const std::string entries = file.read(at + 32, std::size_t{inUse} * 8);
  if (entries.size() < std::size_t{inUse} * 8) return std::nullopt;
  for (std::size_t i = 0; i < inUse; ++i) {
    // The top bit marks a frame that is not a key frame and the other 31 hold the size: 0x80001000
    // is 4096 bytes, not key. Adding the 64-bit base lets the 32-bit offsets reach data beyond 4
    // GiB.
    const std::uint32_t sizeAndFlag = u32(entries, 8 * i + 4);
    index.entries.push_back({static_cast<std::int64_t>(index.baseOffset + u32(entries, 8 * i)),
                             sizeAndFlag & 0x7fffffffu, (sizeAndFlag & 0x80000000u) == 0});
  }
  return index;
}

}  // namespace sembrik::test
