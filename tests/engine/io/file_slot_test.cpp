#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "engine/io/file_slot.h"
#include "engine/io/io_error.h"
#include "engine/io/mapped_reader.h"
#include "tests/support/scratch_dir.h"

namespace sembrik {
namespace {

using test::Bytes;
using test::ScratchDir;

int raisedCode(const std::function<void()>& action) {
  try {
    action();
  } catch (const IoError& error) {
    return error.code();
  }
  return 0;
}

TEST(FileSlot, OpensOnlyARegularFileAndSaysWhatElseThePathIs) {
  ScratchDir dir;
  dir.write("plain", Bytes(4));
  std::filesystem::create_directory("folder");
  ASSERT_EQ(mkfifo("pipe", 0644), 0);
  std::filesystem::create_symlink("plain", "link to plain");
  std::filesystem::create_symlink("folder", "link to folder");
  const struct {
    std::string path;
    int result;
    FileKind kind;
  } cases[] = {
      {"plain", 0, FileKind::Regular},
      {"link to plain", 0, FileKind::Regular},
      {"missing.avi", ENOENT, FileKind::Regular},
      {"plain/below.avi", ENOTDIR, FileKind::Regular},
      {std::string(5000, 'n'), ENAMETOOLONG, FileKind::Regular},
      {"folder", kNotRegularFile, FileKind::Directory},
      {"link to folder", kNotRegularFile, FileKind::Directory},
      {"pipe", kNotRegularFile, FileKind::NamedPipe},
      {"/dev/null", kNotRegularFile, FileKind::Device},
  };
  FileSlot slot(systemFileSystem());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.substr(0, 20));
    for (const bool writing : {true, false}) {
      slot.bind(c.path);
      EXPECT_EQ(writing ? slot.openExisting() : slot.openForReading(), c.result);
      EXPECT_EQ(slot.isOpen(), c.result == 0);
      EXPECT_EQ(slot.foundKind(), c.kind);
    }
  }
}

TEST(FileSlot, ReadsSeeksAndTheirErrors) {
  ScratchDir dir;
  FileSlot slot(systemFileSystem());
  slot.bind(dir.write("f", test::raw({1, 2, 3, 4, 5})));
  ASSERT_EQ(slot.openExisting(), 0);

  std::uint8_t buffer[8] = {};
  slot.seek(3);
  EXPECT_EQ(slot.readUpTo(buffer, 8), 2);
  EXPECT_EQ(buffer[0], 4);
  EXPECT_TRUE(slot.atEnd());
  EXPECT_EQ(slot.readUpTo(buffer, 8), 0);

  slot.seek(2);
  EXPECT_EQ(raisedCode([&] { slot.readExact(buffer, 4); }), kReadPastEnd);
  EXPECT_EQ(raisedCode([&] { slot.seek(-1); }), EINVAL);

  slot.seek(100);  // past the end is accepted, and grows nothing
  EXPECT_TRUE(slot.atEnd());
  EXPECT_EQ(slot.size(), 5);
}

TEST(FileSlot, WritesExtendAndTruncateEndsTheFile) {
  ScratchDir dir;
  const std::string path = dir.write("f", test::raw({1, 2, 3}));
  FileSlot slot(systemFileSystem());
  slot.bind(path);
  ASSERT_EQ(slot.openExisting(), 0);
  slot.seek(2);
  const std::uint8_t more[] = {7, 8, 9};
  slot.write(more, 3);
  EXPECT_EQ(slot.size(), 5);
  slot.seek(4);
  slot.truncate();
  EXPECT_TRUE(slot.atEnd());
  slot.close();
  EXPECT_FALSE(slot.isOpen());
  EXPECT_EQ(test::readFile(path), test::raw({1, 2, 7, 8}));
  slot.erase();
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(FileSlot, FileShortenedByAnotherProgramGivesReadPastEndNotACrash) {
  ScratchDir dir;
  const std::string path = dir.write("growing.avi", Bytes(1 << 20, 0xAB));
  FileSlot slot(systemFileSystem());
  slot.bind(path);
  ASSERT_EQ(slot.openForReading(), 0);
  std::uint8_t buffer[9];
  slot.readExact(buffer, 9);  // the first read maps the file
  std::filesystem::resize_file(path, 100);
  slot.seek(500000);
  EXPECT_EQ(raisedCode([&] { slot.readExact(buffer, 9); }), kReadPastEnd);
  slot.seek(10);
  slot.readExact(buffer, 9);
  EXPECT_EQ(buffer[0], 0xAB);
}

TEST(FileSlot, ReadsAnywhereInAFileLargerThanTheMappedWindow) {
  ScratchDir dir;
  constexpr auto window = static_cast<std::int64_t>(MappedReader::kWindowSize);
  Bytes pattern(static_cast<std::size_t>(2 * window + (1 << 20)));
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<std::uint8_t>(i * 7 % 251);
  const auto size = static_cast<std::int64_t>(pattern.size());
  FileSlot slot(systemFileSystem());
  slot.bind(dir.write("large.avi", pattern));
  ASSERT_EQ(slot.openForReading(), 0);
  for (const std::int64_t position : {std::int64_t{0}, window - 3, 2 * window + 5, std::int64_t{100}, size - 264}) {
    Bytes got(264);
    slot.seek(position);
    slot.readExact(got.data(), 264);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), pattern.begin() + position)) << position;
  }
  slot.seek(size - 5);
  Bytes tail(9);
  EXPECT_EQ(slot.readUpTo(tail.data(), 9), 5);
}

TEST(FileSlot, CreateReplacesAFileButNeverFollowsALinkNorOpensAPipe) {
  ScratchDir dir;
  const std::string target = dir.write("target", test::raw({1, 2, 3}));
  std::filesystem::create_symlink(target, "link");
  FileSlot slot(systemFileSystem());
  slot.bind("link");
  EXPECT_NE(slot.create(), 0);
  EXPECT_EQ(test::readFile(target).size(), 3u);

  ASSERT_EQ(mkfifo("pipe", 0644), 0);
  slot.bind("pipe");
  EXPECT_NE(slot.create(), 0);  // and does not wait for a reader
  EXPECT_FALSE(slot.isOpen());

  slot.bind("target");
  ASSERT_EQ(slot.create(), 0);
  EXPECT_EQ(slot.size(), 0);
  slot.close();
  EXPECT_TRUE(test::readFile(target).empty());
}

TEST(FileSlot, LongAndNonAsciiPathsWork) {
  ScratchDir dir;
  const std::string folder = std::string(200, 'd');
  std::filesystem::create_directory(folder);
  const std::string path = (dir.path() / folder / (std::string(100, 'f') + " Přeformátuj žluťoučký.avi")).string();
  ASSERT_GT(path.size(), 259u);
  test::writeFile(path, test::raw({1}));
  FileSlot slot(systemFileSystem());
  slot.bind(path);
  EXPECT_EQ(slot.openExisting(), 0);
}

}  // namespace
}  // namespace sembrik
