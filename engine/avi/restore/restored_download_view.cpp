#include "engine/avi/restore/restored_download_view.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "engine/avi/riff/riff_bytes.h"

namespace sembrik {

RestoredDownloadView::RestoredDownloadView(FileSystem& files, const RestoreRecord& record)
    : files_(files), fields_(record.fields), end_(record.downloadEnd) {
  std::stable_sort(fields_.begin(), fields_.end(), [](const auto& a, const auto& b) { return a.offset < b.offset; });
}

int RestoredDownloadView::openExisting(const std::string& path, Access access, int& handle, FileKind& kind) {
  return files_.openExisting(path, access, handle, kind);
}

int RestoredDownloadView::create(const std::string&, int&) { return EROFS; }

int RestoredDownloadView::seek(int handle, std::int64_t position) { return files_.seek(handle, position); }

std::vector<RestoreRecord::Field>::const_iterator RestoredDownloadView::firstFieldReaching(std::int64_t position) const {
  return std::lower_bound(fields_.begin(), fields_.end(), position - (kFieldLength - 1),
                          [](const RestoreRecord::Field& f, std::int64_t offset) { return f.offset < offset; });
}

int RestoredDownloadView::read(int handle, std::int64_t position, void* data, std::size_t count, std::size_t& done) {
  done = 0;
  if (position >= end_) return 0;
  count = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(count), end_ - position));
  if (const int error = files_.read(handle, position, data, count, done); error != 0) return error;
  auto* const bytes = static_cast<std::uint8_t*>(data);
  const std::int64_t readEnd = position + static_cast<std::int64_t>(done);
  for (auto field = firstFieldReaching(position); field != fields_.end() && field->offset < readEnd; ++field) {
    std::uint8_t original[kFieldLength];
    put32(original, field->original);
    const std::int64_t from = std::max(field->offset, position);
    const std::int64_t to = std::min(field->offset + kFieldLength, readEnd);
    std::memcpy(bytes + (from - position), original + (from - field->offset), static_cast<std::size_t>(to - from));
  }
  return 0;
}

int RestoredDownloadView::map(int handle, std::int64_t position, std::size_t length, const std::uint8_t*& address,
                              bool& inMemory) {
  if (const int error = files_.map(handle, position, length, address, inMemory)) return error;
  const std::int64_t mappedEnd = position + static_cast<std::int64_t>(length);
  std::array<std::uint8_t, kPageSize> page;
  std::int64_t notYetCopied = position;
  int error = 0;
  for (auto field = firstFieldReaching(position); field != fields_.end() && field->offset < mappedEnd && error == 0;
       ++field) {
    const std::int64_t fieldEnd = std::min(field->offset + kFieldLength, mappedEnd);
    for (std::int64_t at = std::max(field->offset - field->offset % kPageSize, notYetCopied); at < fieldEnd && error == 0;
         at += kPageSize) {
      page.fill(0);
      std::size_t done = 0;
      const auto count = static_cast<std::size_t>(std::min(kPageSize, mappedEnd - at));
      error = read(handle, at, page.data(), count, done);
      if (error == 0) error = files_.overlay(address + (at - position), page.data(), page.size());
      notYetCopied = at + kPageSize;
    }
  }
  if (error != 0) files_.unmap(address, length);
  return error;
}

int RestoredDownloadView::write(int, std::int64_t, const void*, std::size_t, std::size_t& done) {
  done = 0;
  return EROFS;
}

int RestoredDownloadView::truncate(int, std::int64_t) { return EROFS; }

int RestoredDownloadView::size(int handle, std::int64_t& length) {
  const int error = files_.size(handle, length);
  length = std::min(length, end_);
  return error;
}

int RestoredDownloadView::findData(int handle, std::int64_t from, std::int64_t& start, std::int64_t& end) {
  const int error = files_.findData(handle, from, start, end);
  start = std::min(start, end_);
  end = std::min(end, end_);
  return error;
}

int RestoredDownloadView::close(int handle) { return files_.close(handle); }
int RestoredDownloadView::erase(const std::string&) { return EROFS; }
int RestoredDownloadView::checkWritable(const std::string& path) { return files_.checkWritable(path); }

}  // namespace sembrik
