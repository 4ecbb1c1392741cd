#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/io/file_slot.h"
#include "engine/io/io_error.h"
#include "engine/io/read_buffer.h"
#include "tests/support/failing_file_system.h"
#include "tests/support/forwarding_file_system.h"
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

Bytes numberedBytes(std::size_t count) {
  Bytes pattern(count);
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<std::uint8_t>(i * 7 % 251);
  return pattern;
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

// A cut owed by truncateLater: every call sees the file end there at once, and whatever happens
// next, the file holds no byte of what stood behind the cut, only what was written since.
TEST(FileSlot, ACutMadeLaterLeavesNoOldByteBehindTheBytesWrittenSince) {
  const Bytes old = numberedBytes(3000);
  const auto first = [&](std::size_t count) { return Bytes(old.begin(), old.begin() + static_cast<std::ptrdiff_t>(count)); };
  const std::uint8_t written[] = {0xE1, 0xE2, 0xE3, 0xE4};
  const auto join = [](Bytes bytes, const Bytes& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return bytes;
  };
  const Bytes four(written, written + 4);
  const struct {
    const char* name;
    std::function<void(FileSlot&)> then;
    Bytes left;
  } cases[] = {
      {"closed", [](FileSlot& slot) { slot.close(); }, first(1000)},
      {"closed quietly", [](FileSlot& slot) { slot.closeQuietly(); }, first(1000)},
      {"written where the cut is, over the old bytes",
       [&](FileSlot& slot) {
         slot.seek(1000);
         slot.write(written, 4);
         slot.close();
       },
       join(first(1000), four)},
      {"written behind a gap",
       [&](FileSlot& slot) {
         slot.seek(1010);
         slot.write(written, 4);
         slot.close();
       },
       join(join(first(1000), Bytes(10, 0)), four)},
      {"written over, then cut further on",
       [&](FileSlot& slot) {
         slot.seek(1000);
         slot.write(written, 4);
         slot.seek(1008);
         slot.truncate();
         slot.close();
       },
       join(join(first(1000), four), Bytes(4, 0))},
      {"cut before it", [](FileSlot& slot) {
         slot.seek(600);
         slot.truncate();
         slot.close();
       },
       first(600)},
      {"written in front of it only",
       [&](FileSlot& slot) {
         slot.seek(0);
         slot.write(written, 4);
         slot.close();
       },
       join(four, Bytes(old.begin() + 4, old.begin() + 1000))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string path = dir.write("rebuilt.avi", old);
    FileSlot slot(systemFileSystem());
    slot.bind(path);
    ASSERT_EQ(slot.openExisting(), 0);
    std::uint8_t buffer[16];
    slot.seek(990);
    slot.readExact(buffer, 16);  // the bytes behind the cut in the read buffer or the mapping
    slot.seek(1000);
    slot.truncateLater();
    EXPECT_EQ(slot.size(), 1000);
    EXPECT_TRUE(slot.atEnd());
    slot.seek(990);
    EXPECT_EQ(slot.readUpTo(buffer, 16), 10);
    slot.seek(996);
    EXPECT_EQ(raisedCode([&] { slot.viewExact(8); }), kReadPastEnd);
    EXPECT_EQ(raisedCode([&] { slot.readAside(996, buffer, 8); }), kReadPastEnd);
    std::int64_t dataStart = 0;
    std::int64_t dataEnd = 0;
    slot.findData(0, dataStart, dataEnd);
    EXPECT_EQ(dataEnd, 1000);
    c.then(slot);
    EXPECT_EQ(test::readFile(path), c.left);
  }
}

// Mapped, the pages behind the new end raise a real SIGBUS when the read touches them.
TEST(FileSlot, FileShortenedByAnotherProgramGivesReadPastEndNotACrash) {
  for (const ReadWay way : {ReadWay::Blocks, ReadWay::Mapped}) {
    SCOPED_TRACE(way == ReadWay::Mapped ? "mapped" : "blocks");
    ScratchDir dir;
    const std::string path = dir.write("growing.avi", Bytes(1 << 20, 0xAB));
    test::FailingFileSystem files(way);
    FileSlot slot(files);
    slot.bind(path);
    ASSERT_EQ(slot.openForReading(), 0);
    std::uint8_t buffer[9];
    slot.readExact(buffer, 9);  // the first read fills the buffer, or maps the file
    std::filesystem::resize_file(path, 100);
    slot.seek(static_cast<std::int64_t>(ReadBuffer::kBlockSize) + 500);  // behind what the buffer holds
    EXPECT_EQ(raisedCode([&] { slot.readExact(buffer, 9); }), kReadPastEnd);
    slot.seek(10);
    slot.readExact(buffer, 9);
    EXPECT_EQ(buffer[0], 0xAB);
  }
}

// A page handed over whole that fails only when the reader looks at it (the file was cut short
// in between) reads as zeros; the next call reports the error, and nothing is written.
TEST(FileSlot, AMappedPageThatFailsAfterItWasHandedOverStopsTheNextCall) {
  ScratchDir dir;
  const std::string path = dir.write("growing.avi", Bytes(1 << 20, 0xAB));
  test::FailingFileSystem files(ReadWay::Mapped);
  FileSlot slot(files);
  slot.bind(path);
  ASSERT_EQ(slot.openExisting(), 0);
  slot.seek(std::int64_t{1} << 19);
  const std::span<const std::uint8_t> bytes = slot.viewExact(264);
  ASSERT_EQ(bytes[0], 0xAB);
  std::filesystem::resize_file(path, 100);
  EXPECT_EQ(bytes[263], 0) << "the page behind the new end";
  const std::uint8_t change[] = {1};
  slot.seek(0);
  EXPECT_EQ(raisedCode([&] { slot.write(change, 1); }), runtimeCodeForErrno(EIO));
  EXPECT_EQ(test::readFile(path), Bytes(100, 0xAB));
  std::uint8_t buffer[9];
  slot.readExact(buffer, 9);  // by blocks from now on
  EXPECT_EQ(buffer[0], 0xAB);
}

// Remembers where and how much each system read asked for.
class RecordingFileSystem final : public test::ForwardingFileSystem {
public:
  std::vector<std::pair<std::int64_t, std::size_t>> reads;

  int read(int handle, std::int64_t position, void* data, std::size_t count, std::size_t& done) override {
    reads.emplace_back(position, count);
    return ForwardingFileSystem::read(handle, position, data, count, done);
  }
};

TEST(FileSlot, EveryReadGivesTheFilesBytesWhereverItLandsInTheBufferOrTheMapping) {
  ScratchDir dir;
  constexpr auto block = static_cast<std::int64_t>(ReadBuffer::kBlockSize);
  constexpr auto window = static_cast<std::int64_t>(MappedWindow::kLength);
  const Bytes pattern = numberedBytes(static_cast<std::size_t>(window + 2 * block + 1000));
  const auto size = static_cast<std::int64_t>(pattern.size());
  const std::string path = dir.write("large.avi", pattern);
  struct Read {
    std::int64_t position;
    std::int64_t count;
  };
  // In order: inside a block, across its end, backwards, far ahead, larger than a small read,
  // across the end of a mapped window, and up to and past the end of the file.
  const Read reads[] = {{0, 264},           {100, 9},           {block - 3, 264},    {50, 4096},
                        {2 * block, 264},   {block / 2, 40000}, {block / 2 + 10, 9}, {window - 100, 264},
                        {window + 5, 9},    {size - 264, 264},  {size - 5, 9},       {size, 9},
                        {size + 100, 9}};
  for (const ReadWay way : {ReadWay::Blocks, ReadWay::Mapped, ReadWay::Fastest}) {
  SCOPED_TRACE(static_cast<int>(way));
  test::FailingFileSystem files(way);
  FileSlot slot(way == ReadWay::Fastest ? systemFileSystem() : files);
  slot.bind(path);
  ASSERT_EQ(slot.openForReading(), 0);
  for (const Read& read : reads) {
    Bytes got(static_cast<std::size_t>(read.count));
    slot.seek(read.position);
    const std::int64_t expected = std::clamp<std::int64_t>(size - read.position, 0, read.count);
    ASSERT_EQ(slot.readUpTo(got.data(), read.count), expected) << read.position;
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + expected, pattern.begin() + std::min(read.position, size)))
        << read.position;
    EXPECT_EQ(slot.position(), read.position + expected);
  }
  }
}

TEST(FileSlot, HeadersCloseTogetherShareABlockAndFarApartOnesGetASmallReadEach) {
  ScratchDir dir;
  const auto length = std::int64_t{4} << 20;
  const std::string path = dir.write("headers.avi", numberedBytes(static_cast<std::size_t>(length)));
  struct Walk {
    std::int64_t spacing;
    std::size_t mostReads;
    std::size_t largestRead;
  };
  const auto headers = [&](std::int64_t spacing) { return static_cast<std::size_t>(length / spacing); };
  const Walk walks[] = {
      {500, static_cast<std::size_t>(length) / ReadBuffer::kBlockSize + 1, ReadBuffer::kBlockSize},
      {std::int64_t{1} << 20, headers(std::int64_t{1} << 20), ReadBuffer::kSmallRead},
  };
  for (const Walk& walk : walks) {
    RecordingFileSystem files;
    FileSlot slot(files);
    slot.bind(path);
    ASSERT_EQ(slot.openForReading(), 0);
    std::uint8_t head[264];
    for (std::int64_t position = 0; position + 264 <= length; position += walk.spacing) {
      slot.seek(position);
      slot.readExact(head, 264);
      ASSERT_EQ(head[0], static_cast<std::uint8_t>(position * 7 % 251));
    }
    EXPECT_LE(files.reads.size(), walk.mostReads) << walk.spacing;
    // The first read of a file fills a block wherever the walk goes on.
    for (std::size_t i = 1; i < files.reads.size(); ++i) {
      EXPECT_LE(files.reads[i].second, walk.largestRead) << walk.spacing;
    }
  }
}

TEST(FileSlot, ReadsSeeTheSlotsOwnWritesAndTruncates) {
  ScratchDir dir;
  FileSlot slot(systemFileSystem());
  slot.bind(dir.write("f", numberedBytes(1000)));
  ASSERT_EQ(slot.openExisting(), 0);
  std::uint8_t got[4] = {};
  slot.readExact(got, 4);  // the whole file is now in the buffer
  const std::uint8_t changed[] = {0xEE, 0xEE};
  slot.seek(1);
  slot.write(changed, 2);
  slot.seek(0);
  slot.readExact(got, 4);
  EXPECT_EQ(Bytes(got, got + 4), test::raw({0, 0xEE, 0xEE, 21}));
  slot.seek(2);
  slot.truncate();
  slot.seek(0);
  EXPECT_EQ(slot.readUpTo(got, 4), 2);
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
