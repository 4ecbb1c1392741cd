/*
 * Runs the built sembrik-cli on small AVI files and checks what a caller can see of it: stdout,
 * stderr, the exit status and the bytes left on disk. A ScratchDir comes first and is filled with
 * fixtures; runCli then works in that directory, and readFile reaches the same files by their
 * relative names. The status is 0 when the files are done, 1 when a check stopped one, 2 when one
 * met an I/O error and 64 for a usage error. Runs that build on an earlier result share one
 * ScratchDir, while each table case gets a fresh one.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/cli/cli_fixtures.h"
#include "tests/cli/cli_run.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/shell_process.h"

namespace sembrik {
namespace {

using namespace test;
using Lines = std::vector<std::string>;

// Compared byte for byte, accents included, so this literal must stay in the encoding the program
// prints. Both short.avi and nomovi.avi lead to it.
const std::string kReadPastEnd = "I/O error 100: Číst za koncem souboru.";

// One file of each kind the tests hand over, in the current directory.
void writeSampleFiles(const ScratchDir& dir) {
  // Same bytes as movie2.avi, so a test can put a failing file between the two and expect the same
  // result from both.
  dir.write("movie.avi", workedCase());
  dir.write("movie2.avi", workedCase());
  // Already carries an index, so strip succeeds on it at once, while movie.avi needs a rebuild
  // first.
  dir.write("indexed.avi", rebuiltWorkedCase());
  dir.write("notavi.avi", notAvi());
  dir.write("short.avi", tooShort());
  dir.write("nomovi.avi", withoutMovieList());
  dir.write("-dash.avi", workedCase());
}

// Lines keep their order within a stream, but nothing ties stdout to stderr: short.avi fails
// before movie2.avi runs, yet its message is found in err alone.
struct RunCase {
  const char* name;
  Lines args;
  Lines out;
  Lines err;
  int status;
};

TEST(CommandLine, PrintsEveryMessageAndErrorAfterItsFileAndSumsUpInTheStatus) {
  // The status is the worst outcome among the files, not a total: movie.avi 0, missing.avi 1,
  // notavi.avi 1, short.avi 2 and movie2.avi 0 give 2. A later, milder result does not lower it:
  // nomovi.avi followed by movie.avi still gives 2.
  const RunCase cases[] = {
      {"rebuild done", {"rebuild", "movie.avi"}, {"movie.avi: Rebuilding index...", "movie.avi: Done."}, {}, 0},
      {"strip done", {"strip", "indexed.avi"}, {"indexed.avi: Stripping index...", "indexed.avi: Done."}, {}, 0},
      {"strip finds no index",
       {"strip", "movie.avi"},
       {"movie.avi: Stripping index...", "movie.avi: Unexpected end of file, index not found."},
       {},
       1},
      {"not AVI", {"rebuild", "notavi.avi"}, {"notavi.avi: This is not an AVI file."}, {}, 1},
      {"missing file", {"strip", "missing.avi"}, {"missing.avi: File not found."}, {}, 1},
      {"empty argument, rebuild", {"rebuild", ""}, {": No file selected."}, {}, 1},
      {"empty argument, strip", {"strip", ""}, {": No file selected."}, {}, 1},
      {"I/O error before any message", {"rebuild", "short.avi"}, {}, {"short.avi: " + kReadPastEnd}, 2},
      {"I/O error after the first message",
       {"strip", "nomovi.avi"},
       {"nomovi.avi: Stripping index..."},
       {"nomovi.avi: " + kReadPastEnd},
       2},
      {"the argument exactly as given",
       {"rebuild", "./movie.avi"},
       {"./movie.avi: Rebuilding index...", "./movie.avi: Done."},
       {},
       0},
      {"a file name after -- may begin with a dash",
       {"rebuild", "--", "-dash.avi"},
       {"-dash.avi: Rebuilding index...", "-dash.avi: Done."},
       {},
       0},
      {"several files, all done",
       {"rebuild", "movie.avi", "indexed.avi"},
       {"movie.avi: Rebuilding index...", "movie.avi: Done.", "indexed.avi: Rebuilding index...", "indexed.avi: Done."},
       {},
       0},
      {"several files, one stopped at a check",
       {"rebuild", "missing.avi", "movie.avi"},
       {"missing.avi: File not found.", "movie.avi: Rebuilding index...", "movie.avi: Done."},
       {},
       1},
      {"the same file twice: the second run sees the first one's result",
       {"strip", "indexed.avi", "indexed.avi"},
       {"indexed.avi: Stripping index...", "indexed.avi: Done.", "indexed.avi: Stripping index...",
        "indexed.avi: Unexpected end of file, index not found."},
       {},
       1},
      {"several files, one missing, one not AVI, one with an I/O error",
       {"rebuild", "movie.avi", "missing.avi", "notavi.avi", "short.avi", "movie2.avi"},
       {"movie.avi: Rebuilding index...", "movie.avi: Done.", "missing.avi: File not found.",
        "notavi.avi: This is not an AVI file.", "movie2.avi: Rebuilding index...", "movie2.avi: Done."},
       {"short.avi: " + kReadPastEnd},
       2},
      {"an I/O error outweighs a later check",
       {"strip", "nomovi.avi", "movie.avi"},
       {"nomovi.avi: Stripping index...", "movie.avi: Stripping index...",
        "movie.avi: Unexpected end of file, index not found."},
       {"nomovi.avi: " + kReadPastEnd},
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, because rebuild and strip change files in place: once one case has
    // stripped indexed.avi, the case that strips it twice would find no index.
    ScratchDir dir;
    writeSampleFiles(dir);
    const CliRun run = runCli(c.args);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, c.status);
  }
}

TEST(CommandLine, ChangesEachFileAsTheWindowWouldAndGoesOnAfterAnIoError) {
  ScratchDir dir;
  writeSampleFiles(dir);
  // short.avi stands between the two good files, so a rebuilt movie2.avi proves that the run went
  // on past the I/O error.
  const CliRun run = runCli({"rebuild", "movie.avi", "short.avi", "movie2.avi", "notavi.avi"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(readFile("movie.avi"), rebuiltWorkedCase());
  EXPECT_EQ(readFile("short.avi"), tooShort());
  EXPECT_EQ(readFile("movie2.avi"), rebuiltWorkedCase());
  EXPECT_EQ(readFile("notavi.avi"), notAvi());

  // Works on the movie.avi that the first run rebuilt. Strip must bring back the 73 bytes of the
  // worked case exactly, with the cut chunk at 62 as it was.
  const CliRun strip = runCli({"strip", "movie.avi"});
  EXPECT_EQ(strip.status, 0);
  EXPECT_EQ(readFile("movie.avi"), workedCase());
}

TEST(CommandLine, AFileAnotherProgramWritesGetsOneLineAndStaysAsItIsWhileTheNextFileRuns) {
  ScratchDir dir;
  writeSampleFiles(dir);
  for (const std::string name : {"movie.avi", "indexed.avi"}) {
    // Read before the holder opens the file, so that a change made by the opening itself would
    // show up too.
    const Bytes before = readFile(name);
    // In the shell, <> opens a file for reading and writing without truncating it. The holder
    // lives to the end of the loop body and so covers the check run below as well.
    const FileHolder client(name, "<>");
    const std::string line = name + ": The file is being written by sh (process " + std::to_string(client.process()) +
                             "): pause the download first, file not changed.";
    // The order matters for movie2.avi: rebuild gives it the index that strip then removes, so
    // both runs end in Done and the next name starts from the same state. With strip first, it
    // would report that no index was found.
    for (const std::string command : {"rebuild", "strip"}) {
      SCOPED_TRACE(command + " " + name);
      const CliRun run = runCli({command, name, "movie2.avi"});
      // front() and back() are undefined on an empty vector, so the test stops here when nothing
      // was printed.
      ASSERT_FALSE(run.out.empty());
      EXPECT_EQ(run.out.front(), line);
      EXPECT_EQ(run.out.back(), "movie2.avi: Done.");
      EXPECT_EQ(run.err, Lines{});
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(readFile(name), before);
    }
    const CliRun check = runCli({"check", name});
    ASSERT_FALSE(check.out.empty());
    // Expected last rather than first, which leaves room for findings that check prints ahead of
    // it.
    EXPECT_EQ(check.out.back(), line);
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(readFile(name), before);
  }
}

// The movie lies in sub while the run starts one level above it, which keeps the movie's folder
// and the current directory apart.
TEST(CommandLine, TheTemporaryIndexLandsInTheCurrentDirectoryAndIsGoneAfterwards) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.path() / "sub");
  dir.write("sub/movie.avi", workedCase());
  // A leftover of the same name must neither stop the rebuild nor get into its result, and it has
  // to be gone at the end.
  dir.write("$TEMP.IDX", text("left over"));
  const CliRun run = runCli({"rebuild", "sub/movie.avi"});
  EXPECT_EQ(run.out, (Lines{"sub/movie.avi: Rebuilding index...", "sub/movie.avi: Done."}));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(readFile((dir.path() / "sub/movie.avi").string()), rebuiltWorkedCase());
  EXPECT_EQ(dir.names(), Lines{"sub"});
}

TEST(CommandLine, UsageErrorsTouchNoFileAndExplainOnStderr) {
  // A first word that is no command is reported even when it names an existing file, -- alone does
  // not count as a file, and a bad option is reported although a valid command follows it.
  const struct {
    Lines args;
    std::string problem;
  } cases[] = {
      {{}, "no command given"},
      {{"repair", "movie.avi"}, "unknown command 'repair'"},
      {{"movie.avi"}, "unknown command 'movie.avi'"},
      {{"rebuild"}, "no file given"},
      {{"rebuild", "--"}, "no file given"},
      {{"rebuild", "movie.avi", "--force"}, "unknown option '--force'"},
      {{"-x", "check", "movie.avi"}, "unknown option '-x'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.problem);
    ScratchDir dir;
    dir.write("movie.avi", workedCase());
    const CliRun run = runCli(c.args);
    // The value of EX_USAGE in sysexits.h, distinct from the 0, 1 and 2 of runs over files.
    EXPECT_EQ(run.status, 64);
    EXPECT_TRUE(run.out.empty());
    ASSERT_GE(run.err.size(), 2u);
    EXPECT_EQ(run.err[0], "sembrik-cli: " + c.problem);
    EXPECT_EQ(run.err[1], "Usage: sembrik-cli rebuild FILE...");
    // In the --force case a valid command and file precede the bad option, so unchanged bytes show
    // that the arguments are checked before work on a file starts.
    EXPECT_EQ(readFile("movie.avi"), workedCase());
    EXPECT_EQ(dir.names(), Lines{"movie.avi"});
  }
}

TEST(CommandLine, HelpAndVersionGoToStdoutAndRunNothing) {
  // Help or version wins even behind a complete rebuild command or between strip and its file: the
  // status is 0 and movie.avi keeps its bytes.
  const struct {
    Lines args;
    std::string firstLine;
  } cases[] = {
      {{"--help"}, "Usage: sembrik-cli rebuild FILE..."},
      {{"-h"}, "Usage: sembrik-cli rebuild FILE..."},
      {{"rebuild", "movie.avi", "--help"}, "Usage: sembrik-cli rebuild FILE..."},
      {{"--version"}, "sembrik-cli 1.0.0"},
      {{"strip", "-V", "movie.avi"}, "sembrik-cli 1.0.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    ScratchDir dir;
    dir.write("movie.avi", workedCase());
    const CliRun run = runCli(c.args);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.err.empty());
    ASSERT_FALSE(run.out.empty());
    EXPECT_EQ(run.out[0], c.firstLine);
    EXPECT_EQ(readFile("movie.avi"), workedCase());
  }
  ScratchDir dir;
  EXPECT_EQ(runCli({"--version"}).out, Lines{"sembrik-cli 1.0.0"});
  const Lines help = runCli({"--help"}).out;
  ASSERT_GE(help.size(), 4u);
  // Compares the first four lines and leaves open what follows; the size check above keeps begin()
  // + 4 within the vector.
  EXPECT_EQ(Lines(help.begin(), help.begin() + 4),
            (Lines{"Usage: sembrik-cli rebuild FILE...", "       sembrik-cli strip FILE...",
                   "       sembrik-cli check FILE...", "       sembrik-cli --help | --version"}));
}

}  // namespace
}  // namespace sembrik
