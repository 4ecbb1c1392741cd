#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/riff_bytes.h"

namespace sembrik::bench {

// The front of an AVI 2.0 file, up to its first movie list, made from the stream headers of a
// small movie the way ffmpeg writes one that grew past its first RIFF form: each strl ends in an
// indx super index with room for 256 entries, and an odml list with dmlh closes the header list.
// The small movie's placeholders for both (JUNK) are left out; everything else is kept.
class OdmlHeader {
public:
  struct Stream {
    std::string chunkId;  // as its chunks in the movie list carry it: "00dc", "01wb"
    std::string type;     // of its strh: "vids", "auds"
    std::uint32_t sampleSize = 0;
  };

  explicit OdmlHeader(const Bytes& smallMovie);

  const std::vector<Stream>& streams() const { return streams_; }
  const Bytes& bytes() const { return bytes_; }

  void setFirstFormSize(std::uint32_t size);
  // avih counts the first form's frames, dmlh those of all forms.
  void setFrames(std::uint32_t inFirstForm, std::uint32_t inAllForms);
  void setStreamLength(std::size_t stream, std::uint32_t length);
  // One standard index chunk: where its header stands, its size with the header, what it covers.
  void addStandardIndex(std::size_t stream, std::int64_t position, std::uint32_t size, std::uint32_t duration);

private:
  struct Fields {
    std::size_t length = 0;      // strh dwLength
    std::size_t superIndex = 0;  // the indx chunk's data
    std::uint32_t entries = 0;
  };

  void appendHeaderList(const Bytes& smallMovie, std::size_t from, std::size_t to);
  void appendStreamList(const Bytes& smallMovie, std::size_t from, std::size_t to);
  void appendSuperIndex();

  Bytes bytes_;
  std::vector<Stream> streams_;
  std::vector<Fields> fields_;
  std::size_t totalFrames_ = 0;  // avih dwTotalFrames
  std::size_t odmlFrames_ = 0;   // dmlh dwTotalFrames
};

}  // namespace sembrik::bench
