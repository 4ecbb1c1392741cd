#include "engine/io/file_slot.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "engine/io/file_in_use.h"
#include "engine/io/io_error.h"

namespace sembrik {

FileSlot::~FileSlot() { closeQuietly(); }

void FileSlot::bind(std::string path) {
  closeQuietly();
  path_ = std::move(path);
  otherWriter_ = {};
}

int FileSlot::openExisting() {
  closeQuietly();
  // Looked for before the open, so that a program writing the file finds nothing done to it.
  otherWriter_ = files_->findOtherWriter(path_);
  if (otherWriter_.found) throw FileInUse(otherWriter_);
  if (const int error = open(FileSystem::Access::ReadWrite)) return error;
  holdsOthersOff_ = files_->holdOthersOff(handle_) == 0;
  return 0;
}

int FileSlot::openForReading() {
  closeQuietly();
  otherWriter_ = files_->findOtherWriter(path_);
  return open(FileSystem::Access::ReadOnly);
}

int FileSlot::open(FileSystem::Access access) {
  closeQuietly();
  int handle = -1;
  foundKind_ = FileKind::Regular;
  if (const int error = files_->openExisting(path_, access, handle, foundKind_)) return error;
  handle_ = handle;
  position_ = 0;
  knownSize_ = -1;
  holdsOthersOff_ = false;
  changed_ = false;
  return 0;
}

int FileSlot::create() {
  closeQuietly();
  int handle = -1;
  if (const int error = files_->create(path_, handle)) return runtimeCodeForErrno(error);
  handle_ = handle;
  position_ = 0;
  knownSize_ = 0;
  holdsOthersOff_ = false;
  return 0;
}

void FileSlot::throwFor(int systemError) { throw IoError(runtimeCodeForErrno(systemError)); }

void FileSlot::throwPastEnd() { throw IoError(kReadPastEnd); }

void FileSlot::readExact(void* data, std::int64_t count) {
  if (readUpTo(data, count) != count) throw IoError(kReadPastEnd);
}

std::int64_t FileSlot::readUpTo(void* data, std::int64_t count) {
  if (cutOwed_) count = std::clamp<std::int64_t>(knownSize_ - position_, 0, count);
  std::size_t done = 0;
  check(readBuffer_.read(*files_, handle_, position_, data, static_cast<std::size_t>(count), done));
  position_ += static_cast<std::int64_t>(done);
  return static_cast<std::int64_t>(done);
}

void FileSlot::readAside(std::int64_t position, void* data, std::int64_t count) {
  if (cutOwed_ && position + count > knownSize_) throw IoError(kReadPastEnd);
  std::size_t done = 0;
  check(files_->read(handle_, position, data, static_cast<std::size_t>(count), done));
  if (static_cast<std::int64_t>(done) != count) throw IoError(kReadPastEnd);
}

// A program that came to write the file while it was only read gets it as it was; one that comes
// once it changes waits until the operation is done.
void FileSlot::beforeChange() {
  check(readBuffer_.settle(*files_, handle_));
  if (holdsOthersOff_ && !changed_ && files_->writerWaiting(handle_)) throw FileInUse({});
  changed_ = true;
}

void FileSlot::write(const void* data, std::int64_t count) {
  beforeChange();
  // What the owed cut would take away must not stay in front of bytes written behind it.
  if (cutOwed_ && position_ > knownSize_) makeOwedCut();
  readBuffer_.forget();
  std::size_t done = 0;
  check(files_->write(handle_, position_, data, static_cast<std::size_t>(count), done));
  position_ += static_cast<std::int64_t>(done);
  if (knownSize_ >= 0 && position_ > knownSize_) knownSize_ = position_;
  if (static_cast<std::int64_t>(done) != count) throw IoError(kDiskFull);
}

void FileSlot::truncate() {
  beforeChange();
  // What the owed cut would take away must not stay in front of the new end.
  if (cutOwed_ && position_ > knownSize_) makeOwedCut();
  readBuffer_.forget();
  check(files_->truncate(handle_, position_));
  cutOwed_ = false;
  knownSize_ = position_;
}

void FileSlot::truncateLater() {
  if (position_ >= size()) {
    truncate();
    return;
  }
  beforeChange();
  knownSize_ = position_;
  cutOwed_ = true;
}

void FileSlot::makeOwedCut() {
  readBuffer_.forget();
  check(files_->truncate(handle_, knownSize_));
  cutOwed_ = false;
}

std::int64_t FileSlot::fetchSize() {
  std::int64_t length = 0;
  check(files_->size(handle_, length));
  knownSize_ = length;
  return knownSize_;
}

void FileSlot::findData(std::int64_t from, std::int64_t& start, std::int64_t& end) {
  check(files_->findData(handle_, from, start, end));
  if (cutOwed_) {
    start = std::min(start, knownSize_);
    end = std::min(end, knownSize_);
  }
}

void FileSlot::close() {
  check(readBuffer_.settle(*files_, handle_));
  if (cutOwed_) makeOwedCut();
  readBuffer_.release();
  const int handle = std::exchange(handle_, -1);
  check(files_->close(handle));
}

void FileSlot::erase() { check(files_->erase(path_)); }

void FileSlot::closeQuietly() noexcept {
  readBuffer_.release();
  if (handle_ < 0) return;
  if (std::exchange(cutOwed_, false)) files_->truncate(handle_, knownSize_);
  files_->close(std::exchange(handle_, -1));
}

void FileSlot::eraseQuietly() noexcept { files_->erase(path_); }

}  // namespace sembrik
