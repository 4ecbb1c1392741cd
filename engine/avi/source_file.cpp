/*
 * Opens the AVI file an operation works on and finds its movie list. Both opening functions share
 * one routine that binds the path, opens it with the access asked for and turns a failure into a
 * reason and a message; the writing one logs that message, the reading one hands it back. The
 * movie list is searched for in the file so opened, so opening comes first.
 */
#include "engine/avi/source_file.h"

#include <cerrno>

#include "engine/avi/riff/movie_list.h"
#include "engine/io/io_error.h"

namespace sembrik {
namespace {

std::string_view kindLine(FileKind kind) {
  switch (kind) {
    case FileKind::Directory: return messages::kIsFolder;
    case FileKind::NamedPipe: return messages::kIsNamedPipe;
    case FileKind::Socket: return messages::kIsSocket;
    case FileKind::Device: return messages::kIsDevice;
    // Regular and Other share the general line behind the switch.
    case FileKind::Regular:
    case FileKind::Other: break;
  }
  return messages::kIsNotRegularFile;
}

std::optional<OpenRefusal> openSource(TIndexWork& work, const std::string& path, FileSystem::Access access) {
  using Reason = OpenRefusal::Reason;
  // Tested before bind, so an empty path leaves the work's file as it was.
  if (path.empty()) return OpenRefusal{Reason::NoFileSelected, std::string(messages::kNoFileSelected)};
  work.SourceFile.bind(path);
  const bool writing = access == FileSystem::Access::ReadWrite;
  const int error = writing ? work.SourceFile.openExisting() : work.SourceFile.openForReading();
  if (error == 0) return {};
  // Tested ahead of the system errors, since its line comes from the kind of file found, not from
  // an error text.
  if (error == kNotRegularFile) return OpenRefusal{Reason::NotOpened, std::string(kindLine(work.SourceFile.foundKind()))};
  // Nothing by that name: the path, or a folder on its way, does not exist.
  if (error == ENOENT || error == ENOTDIR) return OpenRefusal{Reason::FileNotFound, std::string(messages::kFileNotFound)};
  const std::string_view cannot = writing ? messages::kCannotOpenForWriting : messages::kCannotOpenForReading;
  return OpenRefusal{Reason::NotOpened, std::string(cannot) + systemErrorText(error) + '.'};
}

}  // namespace

bool OpenSourceFile(TIndexWork& work, const std::string& path, MessageLog& log) {
  const std::optional<OpenRefusal> refusal = openSource(work, path, FileSystem::Access::ReadWrite);
  if (refusal) log.insertFirstLine(refusal->line);
  return !refusal;
}

std::optional<OpenRefusal> OpenSourceFileForReading(TIndexWork& work, const std::string& path) {
  return openSource(work, path, FileSystem::Access::ReadOnly);
}

bool LocateMovieList(TIndexWork& work) {
  const std::optional<MovieListPlace> place = FindMovieList(work.SourceFile);
  if (!place) return false;
  work.MoviBase = place->base;
  work.MoviSize = place->declaredSize;
  return true;
}

}  // namespace sembrik
