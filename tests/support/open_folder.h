#pragma once

#include <filesystem>
#include <string_view>

namespace sembrik::test {

// A fresh folder under the temporary directory that any user may enter and read, for what a test
// runs as another user; removed with what it holds.
class OpenFolder {
public:
  explicit OpenFolder(std::string_view prefix);
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  ~OpenFolder();

  const std::filesystem::path& path() const { return path_; }

private:
  std::filesystem::path path_;
};

}  // namespace sembrik::test
