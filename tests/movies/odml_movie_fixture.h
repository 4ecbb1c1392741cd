#pragma once

// One writer's AVI 2.0 movie past 1 GiB for the tests of a process, with the copy they cut and
// repair in place, as a download client leaves it and continues it.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/movies/odml_cut_plan.h"
#include "tests/movies/odml_playback.h"
#include "tests/movies/odml_writers.h"
#include "tests/support/scratch_dir.h"

namespace sembrik::test {

// Made once, as each CTest entry runs one writer; removed with its folder when the process's
// tests are done, whether they passed or not.
struct BigMovie {
  explicit BigMovie(const OdmlWriter& writer);

  ScratchDir folder;  // also the current directory, where a rebuild keeps its temporary index
  std::string complete;
  // The copy that is cut, repaired, stripped and continued; the complete movie again between tests.
  std::string download;
  ProcessResult made;
  std::optional<CompleteMovie> probed;
};

class OdmlMovie : public ::testing::TestWithParam<OdmlWriter> {
protected:
  static void TearDownTestSuite() { movie_.reset(); }
  void SetUp() override;

  const CompleteMovie& complete() const { return *movie_->probed; }
  const std::string& download() const { return movie_->download; }
  std::vector<OdmlCut> cuts() const { return planOdmlCuts(complete().layout); }
  // The download stopped at the cut, as its client left it.
  void cutDownload(const OdmlCut& cut) const;
  // The download continued from the file's end to the complete movie, as a client resumes.
  void continueDownload() const;

private:
  static std::unique_ptr<BigMovie> movie_;
};

ProcessResult sembrikCli(const std::string& command, const std::string& file);
// The command ended with " Done." for the file, and the run says so by its status.
void expectDone(const ProcessResult& run, const std::string& file);
// Problems one to a line, for a failure's message.
std::string lines(const std::vector<std::string>& problems);

}  // namespace sembrik::test
