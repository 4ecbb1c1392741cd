#include "tests/support/open_folder.h"

#include <stdlib.h>

#include <stdexcept>
#include <string>

namespace sembrik::test {

namespace fs = std::filesystem;

OpenFolder::OpenFolder(std::string_view prefix) {
  std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
}

OpenFolder::~OpenFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

}  // namespace sembrik::test
