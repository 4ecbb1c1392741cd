#include "engine/io/io_error.h"

#include <cerrno>
#include <system_error>

namespace sembrik {

IoError::IoError(int code) : code_(code), text_(ioErrorText(code)) {}

std::string ioErrorText(int code) {
  switch (code) {
    case 2: return "Zařadit ne našel";
    case 3: return "Neplatný název souboru";
    case 4: return "Příliš mnoho otevřených souborů";
    case 5: return "Přístup do souboru popíral";
    case kReadPastEnd: return "Číst za koncem souboru";
    case kDiskFull: return "Disk plný";
    case 106: return "Invalidní numerický vstup";
    default: return "I/O chyba " + std::to_string(code);
  }
}

std::string errorBoxText(int code) {
  std::string text = ioErrorText(code);
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  return text;
}

std::string systemErrorText(int systemError) { return std::system_category().message(systemError); }

int runtimeCodeForErrno(int systemError) {
  switch (systemError) {
    case ENOENT: return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EROFS: return 5;
    case ENOSPC:
    case EDQUOT: return kDiskFull;
    default: return systemError;
  }
}

}  // namespace sembrik
