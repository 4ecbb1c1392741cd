#pragma once

#include <filesystem>
#include <string>

#include "tests/support/avi_bytes.h"

namespace sembrik::test {

// A fresh folder that is also the current directory while it lives, since the
// temporary index file lands in the current directory.
class ScratchDir {
public:
  ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir();

  const std::filesystem::path& path() const { return path_; }
  // Writes bytes to a file of the folder and gives its full path.
  std::string write(const std::string& name, const Bytes& bytes) const;
  // The folder's entries by name, to see that nothing was left behind.
  std::vector<std::string> names() const;

private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

Bytes readFile(const std::string& path);
void writeFile(const std::string& path, const Bytes& bytes);

}  // namespace sembrik::test
