/*
 * Builds the front of an AVI 2.0 file in one buffer. The constructor copies a small movie's header
 * chunks, descending into the header list and its stream lists, and adds the super indexes and the
 * odml list. On the way it records where the fields lie whose values are known only later. The
 * setters write over those positions without resizing, so the positions stay valid once
 * construction is done. Streams and their recorded positions are pushed in pairs, so one stream
 * number indexes both.
 */
#include "bench/odml_header.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "tests/movies/avi_layout.h"

namespace sembrik::bench {
namespace {

constexpr std::uint32_t kSuperIndexEntries = 256;
// 24 bytes stand before the entries, so the chunk's data takes 24 + 16 * 256 = 4120 bytes.
constexpr std::uint32_t kSuperIndexSize = 24 + 16 * kSuperIndexEntries;
constexpr std::uint32_t kDmlhSize = 248;

// The view points into the bytes, so it must not be kept across a resize of them.
std::string_view codeAt(const Bytes& bytes, std::size_t at) {
  return {reinterpret_cast<const char*>(bytes.data() + at), 4};
}

// The chunks of a list's content in [from, to), each as its header's position and where the next begins.
template <typename Visit>
void forEachChunk(const Bytes& bytes, std::size_t from, std::size_t to, Visit visit) {
  for (std::size_t at = from; at + 8 <= to;) {
    const std::uint32_t size = readLe32(bytes, at + 4);
    // The size leaves out the pad byte that follows odd data: a size of 5 takes 8 + 5 + 1 = 14
    // bytes.
    const std::size_t next = at + 8 + size + (size & 1);
    if (next > bytes.size()) throw std::runtime_error("the small movie's header chunks run past its end");
    visit(at, next);
    at = next;
  }
}

// Starts a list whose size is filled in by closeList.
std::size_t openList(Bytes& bytes, std::string_view type) {
  const std::size_t start = bytes.size();
  appendCode(bytes, "LIST");
  appendLe(bytes, 0, 4);
  appendCode(bytes, type);
  return start;
}

// The size counts from the list type to the buffer's current end, so the whole content must be in
// place by then: the odml list gets 4 + 8 + 248 = 260.
void closeList(Bytes& bytes, std::size_t start) { putLe(bytes, start + 4, bytes.size() - start - 8, 4); }

void copyChunk(Bytes& bytes, const Bytes& from, std::size_t at, std::size_t next) {
  bytes.insert(bytes.end(), from.begin() + static_cast<std::ptrdiff_t>(at), from.begin() + static_cast<std::ptrdiff_t>(next));
}

// The id its chunks carry in the movie list, whose first two characters are the stream's number.
std::string chunkIdOf(const test::MovieLayout& layout, std::size_t stream) {
  // Stream 0 gives "00" and stream 12 gives "12"; two digits reach no further than 99.
  const std::string number = {static_cast<char>('0' + stream / 10), static_cast<char>('0' + stream % 10)};
  for (const test::MovieChunk& chunk : layout.chunks) {
    if (chunk.id.starts_with(number)) return chunk.id;
  }
  throw std::runtime_error("stream " + number + " of the small movie has no chunk");
}

}  // namespace

OdmlHeader::OdmlHeader(const Bytes& smallMovie) {
  const test::MovieLayout layout = test::readMovieLayout(smallMovie);
  // moviBase points at the list type, 8 bytes behind the start of its LIST header, where the
  // copied front has to end.
  const auto movieListHeader = static_cast<std::size_t>(layout.moviBase - 8);
  appendCode(bytes_, "RIFF");
  appendLe(bytes_, 0, 4);
  appendCode(bytes_, "AVI ");
  forEachChunk(smallMovie, 12, movieListHeader, [&](std::size_t at, std::size_t next) {
    if (codeAt(smallMovie, at) == "LIST" && codeAt(smallMovie, at + 8) == "hdrl") {
      appendHeaderList(smallMovie, at + 12, next);
    } else {
      copyChunk(bytes_, smallMovie, at, next);
    }
  });
  if (streams_.empty()) throw std::runtime_error("the small movie has no stream headers");
  // The ids are filled in last because they come from the movie list, not from the headers; each
  // goes 8 bytes into its super index's data.
  for (std::size_t stream = 0; stream < streams_.size(); ++stream) {
    streams_[stream].chunkId = chunkIdOf(layout, stream);
    std::copy(streams_[stream].chunkId.begin(), streams_[stream].chunkId.end(),
              bytes_.begin() + static_cast<std::ptrdiff_t>(fields_[stream].superIndex + 8));
  }
}

void OdmlHeader::appendHeaderList(const Bytes& smallMovie, std::size_t from, std::size_t to) {
  const std::size_t list = openList(bytes_, "hdrl");
  forEachChunk(smallMovie, from, to, [&](std::size_t at, std::size_t next) {
    const std::string_view id = codeAt(smallMovie, at);
    const std::string_view listType = id == "LIST" ? codeAt(smallMovie, at + 8) : std::string_view{};
    if (id == "avih") {
      // Taken before the copy, while the buffer's end is still where avih will start: 8 bytes of
      // header, then 16 into the data.
      totalFrames_ = bytes_.size() + 8 + 16;
      copyChunk(bytes_, smallMovie, at, next);
    } else if (listType == "strl") {
      appendStreamList(smallMovie, at + 12, next);
    } else if (id != "JUNK" && listType != "odml") {
      copyChunk(bytes_, smallMovie, at, next);
    }
  });
  // Zero can stand for "not found", since the RIFF header already fills the front of the buffer.
  if (totalFrames_ == 0) throw std::runtime_error("the small movie has no avih");
  const std::size_t odml = openList(bytes_, "odml");
  appendCode(bytes_, "dmlh");
  appendLe(bytes_, kDmlhSize, 4);
  odmlFrames_ = bytes_.size();
  bytes_.resize(bytes_.size() + kDmlhSize, 0);
  closeList(bytes_, odml);
  closeList(bytes_, list);
}

void OdmlHeader::appendStreamList(const Bytes& smallMovie, std::size_t from, std::size_t to) {
  const std::size_t list = openList(bytes_, "strl");
  Stream stream;
  Fields fields;
  forEachChunk(smallMovie, from, to, [&](std::size_t at, std::size_t next) {
    const std::string_view id = codeAt(smallMovie, at);
    if (id == "strh") {
      // The sample size is the dword at 44, so the data must reach byte 48.
      if (readLe32(smallMovie, at + 4) < 48) throw std::runtime_error("a strh of the small movie is cut short");
      stream.type = codeAt(smallMovie, at + 8);
      stream.sampleSize = readLe32(smallMovie, at + 8 + 44);
      fields.length = bytes_.size() + 8 + 32;
    }
    if (id != "JUNK" && id != "indx") copyChunk(bytes_, smallMovie, at, next);
  });
  if (fields.length == 0) throw std::runtime_error("a strl of the small movie has no strh");
  // Must be taken before the index is appended: its data starts 8 bytes behind the present end.
  fields.superIndex = bytes_.size() + 8;
  appendSuperIndex();
  closeList(bytes_, list);
  streams_.push_back(stream);
  fields_.push_back(fields);
}

// wLongsPerEntry 4, sub-type 0, type 0 (an index of indexes), no entry in use, the chunk id (set
// once every stream is known), 3 reserved dwords, then the entries: qwOffset, dwSize, dwDuration.
void OdmlHeader::appendSuperIndex() {
  appendCode(bytes_, "indx");
  appendLe(bytes_, kSuperIndexSize, 4);
  appendLe(bytes_, 4, 2);
  appendLe(bytes_, 0, 1);
  appendLe(bytes_, 0, 1);
  // The 4 bytes just written count towards the size. The other 4116 start as zeros, which leaves
  // the entry count at 0.
  bytes_.resize(bytes_.size() + kSuperIndexSize - 4, 0);
}

void OdmlHeader::setFirstFormSize(std::uint32_t size) { putLe(bytes_, 4, size, 4); }

void OdmlHeader::setFrames(std::uint32_t inFirstForm, std::uint32_t inAllForms) {
  putLe(bytes_, totalFrames_, inFirstForm, 4);
  putLe(bytes_, odmlFrames_, inAllForms, 4);
}

void OdmlHeader::setStreamLength(std::size_t stream, std::uint32_t length) {
  putLe(bytes_, fields_.at(stream).length, length, 4);
}

void OdmlHeader::addStandardIndex(std::size_t stream, std::int64_t position, std::uint32_t size,
                                  std::uint32_t duration) {
  Fields& fields = fields_.at(stream);
  if (fields.entries == kSuperIndexEntries) throw std::runtime_error("more forms than a super index holds");
  // Entry 0 starts 24 bytes into the data, entry 1 at 40 and entry 255 at 4104, which ends exactly
  // at 4120.
  const std::size_t entry = fields.superIndex + 24 + 16 * std::size_t{fields.entries};
  putLe(bytes_, entry, static_cast<std::uint64_t>(position), 8);
  putLe(bytes_, entry + 8, size, 4);
  putLe(bytes_, entry + 12, duration, 4);
  ++fields.entries;
  putLe(bytes_, fields.superIndex + 4, fields.entries, 4);
}

}  // namespace sembrik::bench
