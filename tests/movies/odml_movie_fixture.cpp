/*
 * Builds one big movie per process, with a second copy that the tests may cut, repair and
 * continue. The first SetUp() makes the shared BigMovie; later ones reuse it and copy the complete
 * movie over the download only where the two differ, so a test that stopped halfway does not spoil
 * the next. The free functions run the command line tool and word its results.
 */
#include "tests/movies/odml_movie_fixture.h"

#include <filesystem>

#include "tests/movies/big_files.h"

namespace sembrik::test {

namespace fs = std::filesystem;

BigMovie::BigMovie(const OdmlWriter& writer)
    : complete((folder.path() / "complete.avi").string()), download((folder.path() / "download.avi").string()) {
  // VLC, run as another user than root, opens the movies where they lie.
  fs::permissions(folder.path(), fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec,
                  fs::perm_options::add);
  made = writer.makeMovie(complete);
  // A failed writer leaves `probed` empty and no download; SetUp() asserts on the exit code before
  // it reads either.
  if (made.exitCode != 0) return;
  probed = probeCompleteMovie(complete);
  copyWholeFile(complete, download);
}

std::unique_ptr<BigMovie> OdmlMovie::movie_;

void OdmlMovie::SetUp() {
  // A movie whose writer failed stays here too, so later tests fail on the same result without
  // running the writer again.
  if (!movie_) movie_ = std::make_unique<BigMovie>(GetParam());
  ASSERT_EQ(movie_->made.exitCode, 0) << GetParam().name << " could not write the movie (tools/packages.txt): " << movie_->made.err;
  ASSERT_TRUE(movie_->probed.has_value());
  if (firstDifference(download(), complete().path)) copyWholeFile(complete().path, download());
}

void OdmlMovie::cutDownload(const OdmlCut& cut) const {
  fs::resize_file(download(), static_cast<std::uintmax_t>(cut.length));
}

void OdmlMovie::continueDownload() const {
  appendRest(complete().path, static_cast<std::int64_t>(fs::file_size(download())), download());
}

ProcessResult sembrikCli(const std::string& command, const std::string& file) {
  return runProcess({SEMBRIK_CLI_PATH, command, file});
}

void expectDone(const ProcessResult& run, const std::string& file) {
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find(file + ": Done.\n"), std::string::npos) << run.out << run.err;
}

std::string lines(const std::vector<std::string>& problems) {
  std::string text;
  for (const std::string& problem : problems) text += "\n  " + problem;
  return text;
}

}  // namespace sembrik::test
