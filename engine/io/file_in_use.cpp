#include "engine/io/file_in_use.h"

namespace sembrik {

FileInUse::FileInUse(const OtherWriter& writer) : IoError(kFileInUse), line_(FileInUseLine(writer)) {}

std::string FileInUseLine(const OtherWriter& writer) {
  const std::string who = writer.program.empty()
                              ? std::string("another program")
                              : writer.program + " (process " + std::to_string(writer.process) + ")";
  return " The file is being written by " + who + ": pause the download first, file not changed.";
}

}  // namespace sembrik
