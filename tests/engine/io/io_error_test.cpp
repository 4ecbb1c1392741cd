#include <cerrno>

#include <gtest/gtest.h>

#include "engine/io/io_error.h"

namespace sembrik {
namespace {

TEST(IoErrorText, ErrorBoxShowsTheRunTimeTextWithThePeriodRule) {
  const struct {
    int code;
    const char* shown;
  } cases[] = {
      {2, "Zařadit ne našel."},
      {3, "Neplatný název souboru."},
      {4, "Příliš mnoho otevřených souborů."},
      {5, "Přístup do souboru popíral."},
      {100, "Číst za koncem souboru."},
      {101, "Disk plný."},
      {106, "Invalidní numerický vstup."},
      {22, "I/O chyba 22."},
      {-1, "I/O chyba -1."},
  };
  for (const auto& c : cases) EXPECT_EQ(errorBoxText(c.code), c.shown) << c.code;
}

TEST(IoErrorText, ExceptionCarriesCodeAndTextWithoutPeriod) {
  const IoError error(100);
  EXPECT_EQ(error.code(), 100);
  EXPECT_STREQ(error.what(), "Číst za koncem souboru");
}

TEST(IoErrorText, SystemErrorsMapToTheRunTimeCodesOfTheSameMeaning) {
  const struct {
    int systemError;
    int code;
  } cases[] = {
      {ENOENT, 2},   {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {ELOOP, 3}, {EMFILE, 4},   {ENFILE, 4},
      {EACCES, 5},   {EPERM, 5},   {EROFS, 5},        {ENOSPC, 101}, {EDQUOT, 101}, {EIO, EIO},
      {EINVAL, EINVAL},
  };
  for (const auto& c : cases) EXPECT_EQ(runtimeCodeForErrno(c.systemError), c.code) << c.systemError;
}

}  // namespace
}  // namespace sembrik
