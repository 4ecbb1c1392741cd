#include "tests/cli/program_for_others.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

namespace sembrik::test {
namespace {

namespace fs = std::filesystem;

constexpr fs::perms kOpenToAll = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec;

class ProgramCopy {
public:
  ProgramCopy() {
    std::string pattern = (fs::temp_directory_path() / "sembrik-cli-for-others-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    fs::permissions(folder_, kOpenToAll);
    program_ = (folder_ / fs::path(SEMBRIK_CLI_PATH).filename()).string();
    fs::copy_file(SEMBRIK_CLI_PATH, program_);
    fs::permissions(program_, kOpenToAll);
  }
  ProgramCopy(const ProgramCopy&) = delete;
  ProgramCopy& operator=(const ProgramCopy&) = delete;
  ~ProgramCopy() {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  const std::string& program() const { return program_; }

private:
  fs::path folder_;
  std::string program_;
};

}  // namespace

const std::string& programForOtherUsers() {
  static const ProgramCopy copy;
  return copy.program();
}

}  // namespace sembrik::test
