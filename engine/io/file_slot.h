#pragma once

#include <cerrno>
#include <cstdint>
#include <span>
#include <string>

#include "engine/io/file_system.h"
#include "engine/io/read_buffer.h"

namespace sembrik {

// A path bound to one open file, read and written at a position counted in bytes.
// Calls that return an int report failure by a nonzero run-time code; the others raise IoError.
// A file opened to be changed is guarded against other programs writing it (FileInUse).
class FileSlot {
public:
  explicit FileSlot(FileSystem& files) : files_(&files) {}
  FileSlot(const FileSlot&) = delete;
  FileSlot& operator=(const FileSlot&) = delete;
  ~FileSlot();

  void bind(std::string path);
  // 0, or the system's error number, or kNotRegularFile with foundKind() saying what the path is.
  // Read and write, position 0. Raises FileInUse when another process has the file open for
  // writing; otherwise holds other openers off where the file system allows, until closed.
  int openExisting();
  int openForReading();     // read only, position 0, noting in otherWriter() who writes the file
  int create();             // empty, read and write, position 0; the run-time's code on failure

  void seek(std::int64_t position) {  // a negative position is refused
    check(position < 0 ? EINVAL : files_->seek(handle_, position));
    position_ = position;
  }
  void readExact(void* data, std::int64_t count);
  std::int64_t readUpTo(void* data, std::int64_t count);
  // As readExact, without the copy: the bytes stay in the slot's read buffer, valid until the
  // next call on the slot. At most ReadBuffer::kBlockSize bytes. Always inline: a walk asks it
  // for every chunk, and the call would cost more than the view.
  [[gnu::always_inline]] std::span<const std::uint8_t> viewExact(std::int64_t count) {
    std::span<const std::uint8_t> bytes;
    check(readBuffer_.view(*files_, handle_, position_, static_cast<std::size_t>(count), bytes));
    if (static_cast<std::int64_t>(bytes.size()) != count || (cutOwed_ && position_ + count > knownSize_)) throwPastEnd();
    position_ += count;
    return bytes;
  }
  // Reads count bytes at position straight from the file, leaving the position and the read
  // buffer as they are: a look elsewhere that keeps a view valid.
  void readAside(std::int64_t position, void* data, std::int64_t count);
  // A hint that the bytes at position are looked at soon, so that they can be on their way.
  void expect(std::int64_t position) const { readBuffer_.expect(position); }
  void write(const void* data, std::int64_t count);
  bool atEnd() { return position_ >= size(); }
  void truncate();
  // Truncates the file at the position as every later call sees it, its size and its reads. The
  // cut itself is owed until a write or a truncate behind the bytes written since needs it, or
  // the close: bytes written there again (a rebuild writes its index where the last one stood)
  // then cost neither the cut nor fresh pages. Owed, the file is at worst longer than it should
  // be, never shorter.
  void truncateLater();
  std::int64_t size() { return knownSize_ >= 0 ? knownSize_ : fetchSize(); }
  // The first stretch of written data at or after from: [start, end); start == end when none.
  void findData(std::int64_t from, std::int64_t& start, std::int64_t& end);
  void close();
  void erase();
  // 0 when this process may open the file for writing, else the system's error number (no right,
  // a read-only mount). Asked without opening it, for a look that must change nothing.
  int checkWritable() const { return files_->checkWritable(path_); }
  // Another process with the file open for writing, as the last open found it.
  const OtherWriter& otherWriter() const { return otherWriter_; }

  // Releases the file without raising, for clean-up after another error.
  void closeQuietly() noexcept;
  void eraseQuietly() noexcept;

  std::int64_t position() const { return position_; }
  const std::string& path() const { return path_; }
  bool isOpen() const { return handle_ >= 0; }
  FileKind foundKind() const { return foundKind_; }

private:
  int open(FileSystem::Access access);
  void check(int systemError) const {
    if (systemError != 0) throwFor(systemError);
  }
  [[noreturn]] static void throwFor(int systemError);
  [[noreturn]] static void throwPastEnd();
  void beforeChange();
  std::int64_t fetchSize();
  void makeOwedCut();

  FileSystem* files_;
  std::string path_;
  int handle_ = -1;
  std::int64_t position_ = 0;
  // The file's size, fetched once per open and kept current by our own writes and truncates.
  std::int64_t knownSize_ = -1;
  FileKind foundKind_ = FileKind::Regular;  // as the last open found the path
  OtherWriter otherWriter_;
  bool holdsOthersOff_ = false;
  bool changed_ = false;  // since the open
  bool cutOwed_ = false;  // at knownSize_, by truncateLater
  ReadBuffer readBuffer_;
};

}  // namespace sembrik
