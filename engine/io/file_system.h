#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/io/other_writer.h"

namespace sembrik {

// What stands at a path, after following symbolic links.
enum class FileKind { Regular, Directory, NamedPipe, Socket, Device, Other };

// openExisting's answer for a path that is not a regular file; kind then says what it is.
inline constexpr int kNotRegularFile = -2;

// How a file's small reads reach it: blocks read into a buffer, bytes looked at in a mapping of
// the file, or whichever of the two is faster on this machine, timed on the file's first stretches.
enum class ReadWay { Blocks, Mapped, Fastest };

// The smallest page a system maps: mapped bytes are looked at, and overlaid, a page of this size
// at a time. A system with larger pages refuses an overlay of one.
inline constexpr std::int64_t kSmallestPageSize = 4096;

// The system's file calls beneath a FileSlot. Every call returns 0 or the system's error
// number; tests put a file system in its place that fails a chosen call on demand.
class FileSystem {
public:
  enum class Access { ReadOnly, ReadWrite };

  virtual ~FileSystem() = default;
  // Opens only a regular file, without waiting on anything (a named pipe without a writer);
  // anything else is refused with kNotRegularFile and its kind.
  virtual int openExisting(const std::string& path, Access access, int& handle, FileKind& kind) = 0;
  // Creates or empties a regular file, never through a symbolic link nor into anything else.
  virtual int create(const std::string& path, int& handle) = 0;
  virtual int seek(int handle, std::int64_t position) = 0;
  // Reads up to count bytes at position; done < count only at the end of the file.
  virtual int read(int handle, std::int64_t position, void* data, std::size_t count,
                   std::size_t& done) = 0;
  virtual int write(int handle, std::int64_t position, const void* data, std::size_t count,
                    std::size_t& done) = 0;
  virtual int truncate(int handle, std::int64_t length) = 0;
  virtual int size(int handle, std::int64_t& length) = 0;
  // The first stretch of written data at or after from: [start, end). A file system that
  // cannot tell holes from data reports all of it as data; start == end when none is left.
  virtual int findData(int handle, std::int64_t from, std::int64_t& start, std::int64_t& end) = 0;
  virtual int close(int handle) = 0;
  virtual int erase(const std::string& path) = 0;
  // Whether this process may open the file for reading and writing, asked without opening it.
  virtual int checkWritable(const std::string& path) = 0;

  // Guards for changing a file another program may be writing; a file system that cannot tell
  // finds no writer and holds nobody off.
  // Another process with the file at path open for writing, looked for before opening it.
  virtual OtherWriter findOtherWriter(const std::string& /*path*/) { return {}; }
  // Makes other processes' opens of the file wait until it is closed; 0, or why it cannot.
  virtual int holdOthersOff(int /*handle*/) { return EOPNOTSUPP; }
  // Whether, since holdOthersOff, a process waits to open the file for writing, or the hold ran out.
  virtual bool writerWaiting(int /*handle*/) { return false; }

  // The way small reads should take. A file system whose reads are not the file's own bytes
  // keeps to blocks: a mapping would go round it.
  virtual ReadWay readWay() { return ReadWay::Blocks; }
  // Maps length bytes of the file from position (a multiple of the page size) for reading, and
  // says whether their pages are in memory now, all but a few. A page the system cannot read, or
  // one behind the file's end, raises SIGBUS when touched: map through MappedWindow, which catches it.
  virtual int map(int /*handle*/, std::int64_t /*position*/, std::size_t /*length*/, const std::uint8_t*& /*address*/,
                  bool& /*inMemory*/) {
    return ENODEV;
  }
  virtual void unmap(const std::uint8_t* /*address*/, std::size_t /*length*/) {}
  // Shows bytes in place of whole pages of a mapping map gave: count bytes from at, both multiples
  // of the page size. Those pages become the process's own. For a view of a file that differs from
  // it in a few fields.
  virtual int overlay(const std::uint8_t* /*at*/, const void* /*bytes*/, std::size_t /*count*/) { return ENODEV; }
};

// The machine's own file system.
FileSystem& systemFileSystem();

}  // namespace sembrik
