#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "engine/io/file_system.h"
#include "tests/support/scratch_dir.h"

namespace sembrik {
namespace {

// Drops the file's pages from the page cache, as a cold start finds them; false where the file
// system keeps them (a file system in memory).
bool dropCachedPages(const std::string& path) {
  struct statfs where {};
  if (::statfs(path.c_str(), &where) != 0 || where.f_type == TMPFS_MAGIC) return false;
  const int fd = ::open(path.c_str(), O_RDONLY);
  const bool dropped = fd >= 0 && ::fsync(fd) == 0 && ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
  if (fd >= 0) ::close(fd);
  return dropped;
}

// A mapped window is read in place only while its pages are in the page cache: cold, plain reads
// with the kernel's read-ahead are the faster way. A few pages the system let go of since the file
// was read are no reason to read the rest by blocks.
TEST(PosixFileSystem, AMappingIsInMemoryWhileAllButAFewOfItsPagesAreCached) {
  test::ScratchDir dir;
  constexpr std::size_t kLength = std::size_t{4} << 20;
  const std::string path = dir.write("movie.avi", test::Bytes(kLength, 0x5A));
  FileSystem& files = systemFileSystem();
  int handle = -1;
  FileKind kind = FileKind::Regular;
  ASSERT_EQ(files.openExisting(path, FileSystem::Access::ReadOnly, handle, kind), 0);
  const auto inMemory = [&](std::int64_t position, std::size_t length) {
    const std::uint8_t* address = nullptr;
    bool cached = false;
    EXPECT_EQ(files.map(handle, position, length, address, cached), 0);
    if (address != nullptr) files.unmap(address, length);
    return cached;
  };
  EXPECT_TRUE(inMemory(0, kLength)) << "just written";
  if (!dropCachedPages(path)) {
    files.close(handle);
    GTEST_SKIP() << "this file system keeps its files' pages in memory";
  }
  EXPECT_FALSE(inMemory(0, kLength));
  std::vector<std::uint8_t> page(4096);
  std::size_t done = 0;
  ASSERT_EQ(files.read(handle, 4096, page.data(), page.size(), done), 0);
  EXPECT_TRUE(inMemory(4096, 4096)) << "the page just read";
  EXPECT_FALSE(inMemory(0, 3 * 4096)) << "one cached page among others that are not";
  test::readFile(path);
  EXPECT_TRUE(inMemory(0, kLength)) << "read whole";
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_EQ(::posix_fadvise(fd, 8 * 4096, 4096, POSIX_FADV_DONTNEED), 0);
  ::close(fd);
  EXPECT_FALSE(inMemory(8 * 4096, 4096)) << "the page let go";
  EXPECT_TRUE(inMemory(0, kLength)) << "all but one page in a thousand";
  files.close(handle);
}

// Pages shown in place of a mapping's own are the process's copies: the file and the pages around
// them stay as they were, and only whole pages can be replaced.
TEST(PosixFileSystem, AnOverlayChangesWhatTheMappingShowsAndNotTheFile) {
  test::ScratchDir dir;
  const std::string path = dir.write("movie.avi", test::Bytes(4 * 4096, 0x5A));
  FileSystem& files = systemFileSystem();
  int handle = -1;
  FileKind kind = FileKind::Regular;
  ASSERT_EQ(files.openExisting(path, FileSystem::Access::ReadOnly, handle, kind), 0);
  const std::uint8_t* address = nullptr;
  bool cached = false;
  ASSERT_EQ(files.map(handle, 0, 4 * 4096, address, cached), 0);
  const std::vector<std::uint8_t> page(4096, 0xC3);
  EXPECT_EQ(files.overlay(address + 4096, page.data(), page.size()), 0);
  EXPECT_EQ(files.overlay(address + 100, page.data(), page.size()), EINVAL);
  EXPECT_EQ(files.overlay(address, page.data(), 100), EINVAL);
  EXPECT_EQ(address[4095], 0x5A);
  EXPECT_EQ(address[4096], 0xC3);
  EXPECT_EQ(address[2 * 4096 - 1], 0xC3);
  EXPECT_EQ(address[2 * 4096], 0x5A);
  files.unmap(address, 4 * 4096);
  files.close(handle);
  EXPECT_EQ(test::readFile(path), test::Bytes(4 * 4096, 0x5A));
}

}  // namespace
}  // namespace sembrik
