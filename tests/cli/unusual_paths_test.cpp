#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "tests/cli/cli_fixtures.h"
#include "tests/cli/cli_run.h"
#include "tests/support/scratch_dir.h"

namespace sembrik {
namespace {

using namespace test;
using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

// One entry of a folder as far as a run could change it.
struct Entry {
  fs::file_type type;
  Bytes bytes;         // of a regular file
  std::string target;  // of a symbolic link
  bool operator==(const Entry&) const = default;
};

std::map<std::string, Entry> snapshot(const fs::path& folder) {
  std::map<std::string, Entry> entries;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    const fs::file_type type = item.symlink_status().type();
    Entry& entry = entries[fs::relative(item.path(), folder).string()];
    entry.type = type;
    if (type == fs::file_type::regular) entry.bytes = readFile(item.path().string());
    if (type == fs::file_type::symlink) entry.target = fs::read_symlink(item.path()).string();
  }
  return entries;
}

void makeSocket(const std::string& name) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, name.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  close(fd);  // the socket stays in the folder
}

// A folder holding one thing of each kind, readable by any user.
void makeFolder(const ScratchDir& dir) {
  dir.write("movie.avi", workedCase());
  dir.write("readonly.avi", workedCase());
  ASSERT_EQ(chmod("readonly.avi", 0444), 0);
  fs::create_directory("folder");
  dir.write("folder/inside.avi", workedCase());
  ASSERT_EQ(mkfifo("pipe", 0644), 0);
  makeSocket("socket");
  fs::create_symlink("movie.avi", "link to movie");
  fs::create_symlink("folder", "link to folder");
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
}

// Lines without the file prefix, and the exit status.
struct Outcome {
  Lines lines;
  int status;
};

Outcome refused(const char* line) { return {{line}, 1}; }

const Lines kWorkedCaseReport = {
    " AVI file of 73 bytes.",
    " Movie list at offset 32, declared size 100.",
    " Complete chunks: 2, key frames: 1.",
    " Chunk 00dc: 1, key frames: 1.",
    " Chunk 01wb: 1, key frames: 0.",
    " Rebuild would hide 11 bytes in 1 stretch behind JUNK headers, keeping 12 downloaded bytes for the strip.",
    " Rebuild would write a 40-byte index at offset 74, movie list size 42, file size 190.",
    " Index present: no, nothing behind the movie list.",
    " Header counts: no usable header list, a rebuild sets none.",
    " Rebuild would write a 76-byte restore record behind the index.",
    " Restore record: none.",
};

TEST(PathsThatAreNotMovieFiles, EndAtOnceWithOneLineThatSaysWhatThePathIsAndChangeNothing) {
  const Outcome folder = refused(" This is a folder, not a file.");
  const Outcome cannotWrite = refused(" Cannot open the file for writing: Permission denied.");
  Lines readOnlyReport = kWorkedCaseReport;
  readOnlyReport.push_back(" Rebuild could not open the file for writing: Permission denied.");
  const struct {
    std::string path;
    Outcome rebuild, strip, check;
    bool asUserWhoCannotWrite = false;
  } cases[] = {
      {"missing.avi", refused(" File not found."), refused(" File not found."), refused(" File not found.")},
      {"", refused(" No file selected."), refused(" No file selected."), refused(" No file selected.")},
      {"movie.avi/inside.avi", refused(" File not found."), refused(" File not found."), refused(" File not found.")},
      {"folder", folder, folder, folder},
      {"folder/", folder, folder, folder},
      {"link to folder", folder, folder, folder},
      {"pipe", refused(" This is a named pipe, not a file."), refused(" This is a named pipe, not a file."),
       refused(" This is a named pipe, not a file.")},
      {"socket", refused(" This is a socket, not a file."), refused(" This is a socket, not a file."),
       refused(" This is a socket, not a file.")},
      {"/dev/null", refused(" This is a device, not a file."), refused(" This is a device, not a file."),
       refused(" This is a device, not a file.")},
      {"link to movie",
       {{" Rebuilding index...", " Done."}, 0},
       {{" Stripping index...", " Unexpected end of file, index not found."}, 1},
       {kWorkedCaseReport, 0}},
      {"readonly.avi", cannotWrite, cannotWrite, {readOnlyReport, 0}, true},
  };
  std::string readOnlyLeftOut;
  for (const auto& c : cases) {
    for (const auto& [command, expected] :
         {std::pair{"rebuild", c.rebuild}, std::pair{"strip", c.strip}, std::pair{"check", c.check}}) {
      SCOPED_TRACE(std::string(command) + " '" + c.path + "'");
      ScratchDir dir;
      ASSERT_NO_FATAL_FAILURE(makeFolder(dir));
      std::optional<RunAs> user;
      if (c.asUserWhoCannotWrite && !(user = userWhoCannotWrite(c.path, readOnlyLeftOut))) continue;
      auto expectedFolder = snapshot(dir.path());
      if (command == std::string("rebuild") && c.path == "link to movie") {
        expectedFolder["movie.avi"].bytes = rebuiltWorkedCase();
      }

      const CliRun run = runCli({command, c.path}, user);

      Lines lines;
      for (const std::string& line : expected.lines) lines.push_back(c.path + ":" + line);
      EXPECT_EQ(run.out, lines);
      EXPECT_EQ(run.err, Lines{});
      EXPECT_EQ(run.status, expected.status);
      EXPECT_EQ(snapshot(dir.path()), expectedFolder);
    }
  }
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  if (!readOnlyLeftOut.empty()) GTEST_SKIP() << "the read-only file was left out: " << readOnlyLeftOut;
}

}  // namespace
}  // namespace sembrik
