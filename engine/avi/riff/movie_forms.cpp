#include "engine/avi/riff/movie_forms.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "engine/avi/riff/riff_form.h"
#include "engine/avi/riff/riff_bytes.h"

namespace sembrik {
namespace {

constexpr std::int64_t kFormHeaderLength = 12;  // RIFF, size, form type
constexpr std::int64_t kListHeaderLength = 12;  // LIST, size, list type
// Writers put the movie list first in an AVIX form; a few chunks more are looked at, no further.
constexpr int kChunksLookedAt = 8;

// Whether the first count bytes agree with text, as a header cut short by the file's end does.
bool startsLike(const std::uint8_t* bytes, std::int64_t count, std::string_view text) {
  return std::equal(bytes, bytes + std::min<std::int64_t>(count, std::ssize(text)), text.begin());
}

enum class FormFound { Form, StoppedInHeader, None };

// The movie list of the AVIX form at start: the first LIST movi among its first chunks.
FormFound readFurtherForm(FileSlot& file, std::int64_t start, MovieForm& form) {
  std::array<std::uint8_t, kFormHeaderLength> head{};
  file.seek(start);
  const std::int64_t got = file.readUpTo(head.data(), kFormHeaderLength);
  if (got < 4) return startsLike(head.data(), got, "RIFF") && got > 0 ? FormFound::StoppedInHeader : FormFound::None;
  if (!isId(head.data(), "RIFF")) return FormFound::None;
  if (got < kFormHeaderLength) return FormFound::StoppedInHeader;
  if (!isId(&head[8], "AVIX")) return FormFound::None;
  form.start = start;
  form.size = get32(&head[4]);
  std::int64_t pos = start + kFormHeaderLength;
  for (int looked = 0; looked < kChunksLookedAt; ++looked) {
    std::array<std::uint8_t, kListHeaderLength> list{};
    file.seek(pos);
    if (file.readUpTo(list.data(), kListHeaderLength) < kListHeaderLength) return FormFound::StoppedInHeader;
    const std::uint32_t size = get32(&list[4]);
    if (isId(list.data(), "LIST") && isId(&list[8], "movi")) {
      form.moviBase = pos + 8;
      form.moviSize = size;
      return FormFound::Form;
    }
    pos = chunkEnd(pos, size);
  }
  return FormFound::None;
}

}  // namespace

MovieForms FindMovieForms(FileSlot& file, std::int64_t moviBase, std::uint32_t moviSize) {
  MovieForms found;
  MovieForm first;
  first.size = ReadRiffSize(file);
  first.moviBase = moviBase;
  first.moviSize = moviSize;
  found.forms.push_back(first);
  // A download that stopped in the first bytes of a header may hold them only: "R", "RI", "RIF"
  // are no proof of a form, and a file of one form is left to the walk of one form.
  const auto headerProves = [&](std::int64_t start) { return file.size() - start >= 4; };
  for (std::int64_t next = first.end(); next < file.size();) {
    MovieForm form;
    switch (readFurtherForm(file, next, form)) {
      case FormFound::Form:
        found.forms.push_back(form);
        next = form.end();
        continue;
      case FormFound::StoppedInHeader:
        found.stoppedInFormHeader = headerProves(next);
        return found;
      case FormFound::None:
        return found;
    }
  }
  return found;
}

}  // namespace sembrik
