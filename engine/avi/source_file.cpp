#include "engine/avi/source_file.h"

#include <cerrno>

#include "engine/io/io_error.h"

namespace sembrik {
namespace {

std::string_view kindLine(FileKind kind) {
  switch (kind) {
    case FileKind::Directory: return messages::kIsFolder;
    case FileKind::NamedPipe: return messages::kIsNamedPipe;
    case FileKind::Socket: return messages::kIsSocket;
    case FileKind::Device: return messages::kIsDevice;
    case FileKind::Regular:
    case FileKind::Other: break;
  }
  return messages::kIsNotRegularFile;
}

bool openSource(TIndexWork& work, const std::string& path, FileSystem::Access access, MessageLog& log) {
  if (path.empty()) {
    log.insertFirstLine(messages::kNoFileSelected);
    return false;
  }
  work.SourceFile.bind(path);
  const bool writing = access == FileSystem::Access::ReadWrite;
  const int error = writing ? work.SourceFile.openExisting() : work.SourceFile.openForReading();
  if (error == 0) return true;
  if (error == kNotRegularFile) {
    log.insertFirstLine(kindLine(work.SourceFile.foundKind()));
  } else if (error == ENOENT || error == ENOTDIR) {
    // Nothing by that name: the path, or a folder on its way, does not exist.
    log.insertFirstLine(messages::kFileNotFound);
  } else {
    const std::string_view cannot = writing ? messages::kCannotOpenForWriting : messages::kCannotOpenForReading;
    log.insertFirstLine(std::string(cannot) + systemErrorText(error) + '.');
  }
  return false;
}

}  // namespace

bool OpenSourceFile(TIndexWork& work, const std::string& path, MessageLog& log) {
  return openSource(work, path, FileSystem::Access::ReadWrite, log);
}

bool OpenSourceFileForReading(TIndexWork& work, const std::string& path, MessageLog& log) {
  return openSource(work, path, FileSystem::Access::ReadOnly, log);
}

}  // namespace sembrik
