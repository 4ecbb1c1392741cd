#include "engine/avi/restore/restored_download_view.h"

#include <algorithm>
#include <cerrno>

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

int RestoredDownloadView::read(int handle, std::int64_t position, void* data, std::size_t count, std::size_t& done) {
  done = 0;
  if (position >= end_) return 0;
  count = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(count), end_ - position));
  if (const int error = files_.read(handle, position, data, count, done); error != 0) return error;
  auto* const bytes = static_cast<std::uint8_t*>(data);
  const std::int64_t readEnd = position + static_cast<std::int64_t>(done);
  auto field = std::lower_bound(fields_.begin(), fields_.end(), position - 3,
                                [](const RestoreRecord::Field& f, std::int64_t offset) { return f.offset < offset; });
  for (; field != fields_.end() && field->offset < readEnd; ++field) {
    std::uint8_t original[4];
    put32(original, field->original);
    for (std::int64_t i = 0; i < 4; ++i) {
      const std::int64_t at = field->offset + i;
      if (at >= position && at < readEnd) bytes[at - position] = original[i];
    }
  }
  return 0;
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
