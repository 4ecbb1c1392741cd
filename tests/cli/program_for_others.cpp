#include "tests/cli/program_for_others.h"

#include <filesystem>

#include "tests/support/open_folder.h"

namespace sembrik::test {
namespace {

namespace fs = std::filesystem;

constexpr fs::perms kOpenToAll = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec;

class ProgramCopy {
public:
  ProgramCopy()
      : folder_("sembrik-cli-for-others"),
        program_((folder_.path() / fs::path(SEMBRIK_CLI_PATH).filename()).string()) {
    fs::copy_file(SEMBRIK_CLI_PATH, program_);
    fs::permissions(program_, kOpenToAll);
  }

  const std::string& program() const { return program_; }

private:
  OpenFolder folder_;
  std::string program_;
};

}  // namespace

const std::string& programForOtherUsers() {
  static const ProgramCopy copy;
  return copy.program();
}

}  // namespace sembrik::test
