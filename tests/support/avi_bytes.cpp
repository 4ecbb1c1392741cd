#include "tests/support/avi_bytes.h"

#include <string>

#include "engine/io/little_endian.h"

namespace sembrik::test {

Bytes text(std::string_view characters) { return Bytes(characters.begin(), characters.end()); }

Bytes le32(std::int32_t value) {
  Bytes bytes(4);
  storeFileInteger(bytes.data(), value);
  return bytes;
}

Bytes raw(std::initializer_list<int> values) {
  Bytes bytes;
  for (const int value : values) bytes.push_back(static_cast<std::uint8_t>(value));
  return bytes;
}

Bytes zeros(std::size_t count) { return Bytes(count, 0); }

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes bytes;
  for (const Bytes& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
  return bytes;
}

Bytes hex(std::string_view digits) {
  Bytes bytes;
  for (std::size_t at = 0; at + 1 < digits.size(); at += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(digits.substr(at, 2)), nullptr, 16)));
  }
  return bytes;
}

Bytes chunkHeader(std::string_view id, std::int32_t size) { return join({text(id), le32(size)}); }

Bytes chunk(std::string_view id, const Bytes& data) {
  Bytes bytes = join({chunkHeader(id, static_cast<std::int32_t>(data.size())), data});
  if (data.size() % 2 != 0) bytes.push_back(0);
  return bytes;
}

Bytes list(std::string_view type, const Bytes& content) {
  return join({text("LIST"), le32(static_cast<std::int32_t>(content.size() + 4)), text(type), content});
}

Bytes riffAvi(const Bytes& body, std::int32_t formSize) {
  return join({text("RIFF"), le32(formSize), text("AVI "), body});
}

Bytes riffAvi(const Bytes& body) { return riffAvi(body, static_cast<std::int32_t>(body.size() + 4)); }

Bytes movieHead(std::int32_t moviSize) {
  return join({text("RIFF"), le32(1000), text("AVI "), text("LIST"), le32(4), text("hdrl"), text("LIST"), le32(moviSize),
               text("movi")});
}

Bytes headerList() { return list("hdrl", chunk("avih", zeros(56))); }

Bytes streamHeader(std::string_view type, std::string_view handler) {
  return chunk("strh", join({text(type), text(handler), zeros(48)}));
}

Bytes bitmapFormat(std::string_view compression) {
  return chunk("strf", join({le32(40), le32(64), le32(48), raw({1, 0, 24, 0}), text(compression), zeros(20)}));
}

Bytes mainHeader(std::int32_t totalFrames) { return chunk("avih", join({zeros(16), le32(totalFrames), zeros(36)})); }

Bytes countedStreamList(std::string_view type, std::int32_t length, std::int32_t sampleSize) {
  return list("strl", chunk("strh", join({text(type), text("    "), zeros(24), le32(length), zeros(8), le32(sampleSize),
                                           zeros(8)})));
}

Bytes openDmlList(std::int32_t totalFrames) { return list("odml", chunk("dmlh", join({le32(totalFrames), zeros(244)}))); }

Bytes idx1(std::initializer_list<Entry> entries) {
  Bytes bytes = join({text("idx1"), le32(static_cast<std::int32_t>(entries.size() * 16))});
  for (const Entry& entry : entries) {
    bytes = join({bytes, text(entry.id), le32(entry.flags), le32(entry.offset), le32(entry.size)});
  }
  return bytes;
}

}  // namespace sembrik::test
