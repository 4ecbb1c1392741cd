/*
 * Searches /proc for a process that has a given file open for writing. Each process's descriptors
 * are matched to the file by device and inode, and only a match has its fdinfo read for the access
 * mode. The search over other processes stops at the first writer and then reads its name, while
 * the check of this process runs the same descriptor walk on /proc/self. Whatever cannot be opened
 * or read counts as no match, so a negative answer does not prove that nobody writes.
 */
#include "engine/io/process_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <optional>
#include <string_view>

namespace sembrik {
namespace {

// The few bytes of a file under /proc, or nothing when it cannot be read.
std::optional<std::string> readProcFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text(4096, '\0');
  const ssize_t got = ::read(fd, text.data(), text.size());
  ::close(fd);
  if (got < 0) return std::nullopt;
  text.resize(static_cast<std::size_t>(got));
  return text;
}

std::optional<int> processNumber(std::string_view name) {
  int number = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
  // The whole name must be a positive number that fits an int: "123" passes, while "self", "12a"
  // and an overflowing number give nothing.
  if (error != std::errc{} || end != name.data() + name.size() || number <= 0) return std::nullopt;
  return number;
}

// The descriptor's open flags, from the "flags:" line of its fdinfo (octal).
bool openedForWriting(const std::string& processDir, std::string_view descriptor) {
  const std::optional<std::string> info = readProcFile(processDir + "/fdinfo/" + std::string(descriptor));
  if (!info) return false;
  const std::size_t label = info->find("flags:");
  if (label == std::string::npos) return false;
  std::size_t digits = info->find_first_not_of(" \t", label + 6);
  if (digits == std::string::npos) return false;
  unsigned flags = 0;
  // Base 8: "0100001" ends in access mode 1, write-only, so the answer is true; "0100000" ends in
  // 0, read-only. Unparsable digits leave flags at 0, which also reads as read-only.
  std::from_chars(info->data() + digits, info->data() + info->size(), flags, 8);
  return (flags & O_ACCMODE) != O_RDONLY;
}

bool holdsForWriting(const std::string& processDir, dev_t device, ino_t inode) {
  const int descriptors = ::open((processDir + "/fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptors < 0) return false;
  // On success the listing owns the descriptor, so closedir closes it, and fstatat may use it
  // until then.
  DIR* listing = ::fdopendir(descriptors);
  if (listing == nullptr) {
    ::close(descriptors);
    return false;
  }
  bool writes = false;
  while (const dirent* entry = ::readdir(listing)) {
    if (entry->d_name[0] == '.') continue;
    struct stat status {};
    // Follows the descriptor's link to the open file itself, so any path to it counts.
    if (::fstatat(descriptors, entry->d_name, &status, 0) != 0) continue;
    if (status.st_dev != device || status.st_ino != inode) continue;
    if (openedForWriting(processDir, entry->d_name)) {
      writes = true;
      break;
    }
  }
  ::closedir(listing);
  return writes;
}

std::string programName(const std::string& processDir) {
  std::string name = readProcFile(processDir + "/comm").value_or("");
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

}  // namespace

OtherWriter FindWriterAmongProcesses(dev_t device, ino_t inode) {
  DIR* processes = ::opendir("/proc");
  if (processes == nullptr) return {};
  const pid_t self = ::getpid();
  OtherWriter writer;
  while (const dirent* entry = ::readdir(processes)) {
    const std::optional<int> process = processNumber(entry->d_name);
    if (!process || *process == self) continue;
    const std::string processDir = std::string("/proc/") + entry->d_name;
    if (!holdsForWriting(processDir, device, inode)) continue;
    writer.found = true;
    writer.program = programName(processDir);
    // The number is given only along with a name; otherwise process stays 0 while found is still
    // true.
    if (!writer.program.empty()) writer.process = *process;
    break;
  }
  ::closedir(processes);
  return writer;
}

bool ThisProcessWrites(dev_t device, ino_t inode) { return holdsForWriting("/proc/self", device, inode); }

}  // namespace sembrik
