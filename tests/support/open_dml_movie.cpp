#include "tests/support/open_dml_movie.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace sembrik::test {
namespace {

constexpr std::int32_t kSampleSize = 4;

Bytes le16(int value) { return raw({value & 0xFF, value >> 8 & 0xFF}); }

Bytes le64(std::int64_t value) {
  return join({le32(static_cast<std::int32_t>(value & 0xFFFFFFFF)), le32(static_cast<std::int32_t>(value >> 32))});
}

// In place: a movie of thousands of chunks is built in time linear in its size.
void append(Bytes& bytes, const Bytes& part) { bytes.insert(bytes.end(), part.begin(), part.end()); }

std::string streamId(int stream, const char* kind) { return "0" + std::to_string(stream) + kind; }

// Everything goes into bytes in order, but for holes; fields are patched once their values are known.
class Writer {
public:
  std::int64_t at() const { return static_cast<std::int64_t>(bytes.size()) + holeBytes_; }
  void put(const Bytes& part) { bytes.insert(bytes.end(), part.begin(), part.end()); }
  void skip(std::int64_t length) {
    holes.push_back({at(), length});
    holeBytes_ += length;
  }
  void patch(std::int64_t offset, const Bytes& value) {
    std::copy(value.begin(), value.end(), bytes.begin() + (offset - holesBefore(offset)));
  }
  void patch32(std::int64_t offset, std::int64_t value) { patch(offset, le32(static_cast<std::int32_t>(value))); }
  // Opens a RIFF or LIST of the type: its size field is patched by close().
  std::int64_t open(std::string_view id, std::string_view type) {
    put(text(id));
    const std::int64_t sizeField = at();
    put(le32(0));
    put(text(type));
    return sizeField;
  }
  void close(std::int64_t sizeField) { patch32(sizeField, at() - sizeField - 4); }

  Bytes bytes;
  std::vector<OpenDmlMovie::Hole> holes;

private:
  std::int64_t holesBefore(std::int64_t offset) const {
    std::int64_t length = 0;
    for (const auto& hole : holes) length += hole.position < offset ? hole.length : 0;
    return length;
  }
  std::int64_t holeBytes_ = 0;
};

}  // namespace

std::int64_t OpenDmlMovie::superIndex(int stream) const { return superIndexes.at(static_cast<std::size_t>(stream)); }
std::int64_t OpenDmlMovie::streamLengthField(int stream) const {
  return streamLengthFields.at(static_cast<std::size_t>(stream));
}

OpenDmlMovie makeOpenDmlMovie(const OpenDmlShape& shape) {
  OpenDmlMovie movie;
  Writer w;
  const int streams = shape.audio ? 2 : 1;
  const std::string chunkIds[2] = {streamId(0, "dc"), streamId(1, "wb")};

  std::int64_t formSize = w.open("RIFF", "AVI ");
  movie.formStarts.push_back(0);
  const std::int64_t hdrl = w.open("LIST", "hdrl");
  movie.totalFramesField = w.at() + 8 + 16;
  w.put(mainHeader(0));
  for (int stream = 0; stream < streams; ++stream) {
    const std::int64_t strl = w.open("LIST", "strl");
    const bool video = stream == 0;
    movie.streamLengthFields.push_back(w.at() + 8 + 32);
    w.put(chunk("strh", join({text(video ? "vids" : "auds"), video ? text("DIB ") : raw({1, 0, 0, 0}), zeros(24), le32(0),
                              zeros(8), le32(video ? 0 : kSampleSize), zeros(8)})));
    w.put(video ? bitmapFormat("DIB ") : chunk("strf", join({le16(1), le16(2), le32(8000), le32(32000), le16(4), le16(16)})));
    movie.superIndexes.push_back(w.at() + 8);
    w.put(chunk("indx", join({le16(4), raw({0, 0}), le32(0), text(chunkIds[stream]), zeros(12),
                              zeros(16 * static_cast<std::size_t>(shape.superIndexRoom))})));
    w.close(strl);
  }
  movie.openDmlFramesField = w.at() + 12 + 8;
  w.put(openDmlList(0));
  w.close(hdrl);

  std::vector<std::vector<Bytes>> superEntries(static_cast<std::size_t>(streams));
  std::int64_t frames = 0;
  std::int64_t firstFormFrames = 0;
  std::int64_t samples = 0;
  for (int form = 0; form < shape.forms; ++form) {
    if (form > 0) {
      formSize = w.open("RIFF", "AVIX");
      movie.formStarts.push_back(formSize - 4);
    }
    const std::int64_t movi = w.open("LIST", "movi");
    const std::int64_t moviBase = movi + 4;
    movie.moviBases.push_back(moviBase);
    std::vector<std::vector<std::pair<std::int64_t, std::int32_t>>> entries(static_cast<std::size_t>(streams));
    Bytes idx1Entries;
    for (int frame = 0; frame < shape.framesPerForm; ++frame) {
      for (int stream = 0; stream < streams; ++stream) {
        const std::int32_t size = stream == 0 ? shape.frameSize + frame : 8 * kSampleSize;
        Bytes data(static_cast<std::size_t>(size), static_cast<std::uint8_t>(0x40 + frame));
        const std::int64_t position = w.at();
        movie.chunks.push_back({position, chunkIds[stream], size, form});
        entries[static_cast<std::size_t>(stream)].emplace_back(position - moviBase, size);
        append(idx1Entries, join({text(chunkIds[stream]), le32(0x10), le32(static_cast<std::int32_t>(position - moviBase)),
                                  le32(size)}));
        w.put(chunk(chunkIds[stream], data));
        if (stream == 0) ++frames;
        if (stream == 1) samples += size / kSampleSize;
      }
    }
    for (int stream = 0; stream < streams; ++stream) {
      const auto& list = entries[static_cast<std::size_t>(stream)];
      Bytes index = join({le16(2), raw({0, 1}), le32(static_cast<std::int32_t>(list.size())), text(chunkIds[stream]),
                          le64(moviBase), le32(0)});
      for (const auto& [offset, size] : list) append(index, join({le32(static_cast<std::int32_t>(offset + 8)), le32(size)}));
      const std::int64_t position = w.at();
      movie.standardIndexes.push_back(position);
      const Bytes ix = chunk("ix0" + std::to_string(stream), index);
      const std::int32_t duration = stream == 0 ? static_cast<std::int32_t>(list.size())
                                                : static_cast<std::int32_t>(list.size()) * 8;
      superEntries[static_cast<std::size_t>(stream)].push_back(
          join({le64(position), le32(static_cast<std::int32_t>(ix.size())), le32(duration)}));
      w.put(ix);
    }
    w.close(movi);
    if (form == 0) {
      firstFormFrames = frames;
      movie.legacyIndex = w.at();
      w.put(chunk("idx1", idx1Entries));
    }
    if (form + 1 < shape.forms && shape.junkBehindForm > 0) {
      w.put(join({text("JUNK"), le32(static_cast<std::int32_t>(shape.junkBehindForm))}));
      w.skip(shape.junkBehindForm);
    }
    w.close(formSize);
  }
  for (int stream = 0; stream < streams; ++stream) {
    const auto& list = superEntries[static_cast<std::size_t>(stream)];
    const std::int64_t data = movie.superIndex(stream);
    w.patch32(data + 4, static_cast<std::int64_t>(std::min<std::size_t>(list.size(), shape.superIndexRoom)));
    for (std::size_t i = 0; i < list.size() && i < shape.superIndexRoom; ++i) {
      w.patch(data + 24 + 16 * static_cast<std::int64_t>(i), list[i]);
    }
  }
  w.patch32(movie.totalFramesField, firstFormFrames);
  w.patch32(movie.openDmlFramesField, frames);
  w.patch32(movie.streamLengthFields[0], frames);
  if (shape.audio) w.patch32(movie.streamLengthFields[1], samples);
  movie.bytes = std::move(w.bytes);
  movie.holes = std::move(w.holes);
  return movie;
}

std::int64_t OpenDmlMovie::size() const {
  std::int64_t length = static_cast<std::int64_t>(bytes.size());
  for (const Hole& hole : holes) length += hole.length;
  return length;
}

void writeSparseMovie(const std::string& path, const OpenDmlMovie& movie, std::int64_t length) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::int64_t from = 0;  // in bytes
  std::int64_t at = 0;    // in the movie
  const auto copy = [&](std::int64_t until) {
    const std::int64_t count = std::max<std::int64_t>(0, std::min(until, length) - at);
    out.seekp(at);
    out.write(reinterpret_cast<const char*>(movie.bytes.data() + from), count);
    from += until - at;
    at = until;
  };
  for (const OpenDmlMovie::Hole& hole : movie.holes) {
    copy(hole.position);
    at += hole.length;
  }
  copy(movie.size());
  out.close();
  std::filesystem::resize_file(path, static_cast<std::uintmax_t>(length));
}

}  // namespace sembrik::test
